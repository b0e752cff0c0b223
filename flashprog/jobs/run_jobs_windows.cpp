// TARN's jobs without the screen on Windows: not there. They wait on POSIX
// signals and descriptors (signalfd, poll); TARN.exe is the interactive
// program only, and says so rather than taking the options for a command tail.
#include <cstdio>

#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/run_jobs.h"
#include "platform/printable_text.h"

namespace flashprog::jobs {

int run_job_command(const std::vector<std::string>& args) {
  std::fprintf(stderr,
               "TARN: %s: the jobs without the screen (--program, --verify ...) need Linux; on Windows, run TARN "
               "with its screen (TARN.exe [file] /DEV=COMn)\n",
               args.empty() ? "" : platform::printable(args[0]).c_str());
  return kExitUsage;
}

}  // namespace flashprog::jobs
