// 4700U's jobs without the screens: --backup, --restore, --diff and --scan,
// each one command with a verdict on standard output (or one JSON object
// with --json), errors on standard error, and an exit status a script can
// trust: a value reaches a file or a verdict only from an answer that was
// checked (ParamExchange). --watch and --events write a record, and the
// changes of the register bits, as the passes come (Watcher).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/job_exit_status.h"
#include "configurator/jobs/job_options.h"
#include "configurator/jobs/wall_clock.h"
#include "platform/microsecond_clock.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace configurator::jobs {

// Exit statuses, by the table both programs' jobs share; a signal ends a
// job with 128 + its number.
enum ExitStatus : int {
  kDone = cli::kJobDone,
  kValuesDiffer = cli::kJobValuesDiffer,
  kBadUsage = cli::kJobBadUsage,
  kFileError = cli::kJobFileError,
  kPortError = cli::kJobPortError,
  kNoAnswer = cli::kJobNoAnswer,
  kLineLost = cli::kJobLineLost,
  kInternal = cli::kJobInternal,
};
inline constexpr int kSignalBase = cli::kJobSignalBase;

// What a job is given of the machine: the real devices, terminal-less wait
// and standard streams in main, a simulated line and the test host in tests.
struct JobEnvironment {
  platform::SerialOpener open_serial;
  platform::TickClock& clock;
  platform::MicrosecondClock& fine_clock;  // what the report's seconds are measured on
  platform::Waiter& waiter;
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // a progress line is drawn there
  WallClock* wall_clock = nullptr;  // what a watch's record is stamped with; none: the system's
};

// The arguments after the program's name, the first starting with "-".
int run_jobs(const std::vector<std::string>& args, JobEnvironment& env);
int run_job(const JobOptions& options, JobEnvironment& env);
// A command line refused: why on `err`, the JSON object too when the line
// asks for one. kBadUsage.
int refuse_job_line(const std::vector<std::string>& args, const std::string& error, std::ostream& out,
                    std::ostream& err);

}  // namespace configurator::jobs
