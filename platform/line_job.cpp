#include "platform/line_job.h"

#include <exception>
#include <memory>
#include <optional>

#include "cli/bare_job_report.h"
#include "cli/job_exit_status.h"
#include "cli/printable_text.h"
#include "cli/trace_option.h"
#include "platform/job_waiter.h"
#include "platform/native.h"

namespace platform {

namespace {

int refuse(const LineJob& job, const std::vector<std::string>& args, const std::string& why) {
  const cli::JobLineRefusal refusal = cli::refuse_job_line(job.program, args, why);
  job.err(refusal.err);
  if (!refusal.out.empty()) job.out(refusal.out);
  return cli::kJobBadUsage;
}

// A fault that ends the job before it could report: said, and under --json
// given as the object every job's report begins with.
int end_early(const LineJob& job, bool json, int status, const std::string& why, const char* then = "") {
  job.err(job.program + ": " + cli::printable(why) + "\n" + then);
  if (json) job.out(cli::bare_job_report(status, why));
  return status;
}

}  // namespace

int run_line_job(std::vector<std::string> args, const LineJob& job) {
  std::string trace_error;
  const std::optional<std::string> trace_path = cli::take_trace_option(args, trace_error);
  if (!trace_error.empty()) return refuse(job, args, trace_error);
  const CheckedJobLine line = job.check(args);
  if (!line.error.empty()) return refuse(job, args, line.error);

  const std::string nothing_sent = job.program + ": nothing sent.\n";
  int status = cli::kJobInternal;
  try {
    LineService lines;
    // Before the line opens and until it has closed (what the job runs on goes first).
    TraceOnLines trace(lines, line.on_the_line ? trace_path : std::nullopt, job.program);
    if (!trace.ok()) return end_early(job, line.json, cli::kJobFileError, trace.error(), nothing_sent.c_str());
    {
      MonotonicTickClock clock;
      SteadyMicrosecondClock fine_clock;
      std::unique_ptr<JobWaiter> waiter;
      std::optional<LineJobPlatform> platform;
      try {
        status = job.run([&]() -> LineJobPlatform& {
          if (!platform) {
            waiter = std::make_unique<JobWaiter>(clock, lines);
            platform.emplace(LineJobPlatform{device_opener(lines), clock, fine_clock, *waiter});
          }
          return *platform;
        });
      } catch (const std::exception& e) {
        status = end_early(job, line.json, cli::kJobInternal, e.what());
      }
    }
    const std::string note = trace.finish();
    if (!note.empty()) job.err(job.program + ": " + cli::printable(note) + "\n");
    return status;
  } catch (const std::exception& e) {
    return end_early(job, line.json, cli::kJobInternal, e.what());
  }
}

}  // namespace platform
