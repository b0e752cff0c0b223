// 4700U's jobs without the screens: --backup, --restore, --diff and --scan,
// each one command with a verdict on standard output (or one JSON object
// with --json), errors on standard error, and an exit status a script can
// trust: a value reaches a file or a verdict only from an answer that was
// checked (ParamExchange). --watch and --events write a record, and the
// changes of the register bits, as the passes come (Watcher).
#pragma once

#include <functional>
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

// What a job over several lines keeps of each line's job: its progress, and
// at its end each axis's result and the job's report, for the progress rows
// and the summary in place of the progress line and the object on standard
// output.
struct AxisOutcome {
  int axis = -1;        // -1: the job's end before any axis (the line not opened, ...)
  std::string result;   // the job's last line for the axis, as it said it
  int exit_status = 0;
  double seconds = 0;
};
struct JobOutcome {
  std::function<void(const std::string& text)> progress;  // each progress text, unless --quiet
  std::vector<AxisOutcome> axes;  // filled by the job, in its order
  std::string report;             // the job's JSON object, filled by the job
  bool stopped = false;           // stopped because another line failed (--stop-on-error)
};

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
  JobOutcome* outcome = nullptr;  // set: a line of several, its progress and results kept there
  // Several lines: their progress rows redrawn in place on standard error
  // (a terminal that moves its cursor), and its width.
  bool rows_in_place = false;
  int err_columns = 80;
};

// The arguments after the program's name, the first starting with "-".
int run_jobs(const std::vector<std::string>& args, JobEnvironment& env);
int run_job(const JobOptions& options, JobEnvironment& env);
// A command line refused: why on `err`, the JSON object too when the line
// asks for one. kBadUsage.
int refuse_job_line(const std::vector<std::string>& args, const std::string& error, std::ostream& out,
                    std::ostream& err);

}  // namespace configurator::jobs
