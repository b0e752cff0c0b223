// 4700U's jobs without the screens as the program runs them: the arguments
// after its name (the first starting with "-"), the real devices, the
// line's trace, standard output and error. The exit status.
#pragma once

#include <string>
#include <vector>

namespace configurator::jobs {

int run_job_command(std::vector<std::string> args);

}  // namespace configurator::jobs
