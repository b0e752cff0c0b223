// 4700U's jobs without the screens on Windows: not there. They wait on POSIX
// descriptors (poll); 4700U.exe is the interactive program only, and says so
// rather than taking the options for a command tail.
#include <cstdio>

#include "configurator/jobs/job_command.h"
#include "configurator/jobs/jobs.h"
#include "platform/printable_text.h"

namespace configurator::jobs {

int run_job_command(std::vector<std::string> args) {
  std::fprintf(stderr,
               "4700U: %s: the jobs without the screens (--backup, --restore, --diff, --scan) need Linux; on "
               "Windows, run 4700U with its screens (4700U.exe /DEV=COMn)\n",
               args.empty() ? "" : platform::printable(args[0]).c_str());
  return kBadUsage;
}

}  // namespace configurator::jobs
