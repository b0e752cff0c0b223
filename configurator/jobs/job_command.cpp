#include "configurator/jobs/job_command.h"

#include <unistd.h>  // isatty, in MinGW too

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "configurator/jobs/job_options.h"
#include "configurator/jobs/jobs.h"
#include "platform/bare_job_report.h"
#include "platform/job_waiter.h"
#include "platform/native.h"
#include "platform/serial_opener.h"
#include "platform/startup_error.h"
#include "platform/tick_clock.h"
#include "platform/trace_option.h"

namespace configurator::jobs {

// No terminal is taken: the line is the only thing waited on.
int run_job_command(std::vector<std::string> args) {
  // --trace is the line's, not the job's: taken out before the job's options
  // are read, and its file opened only once they all are found good.
  std::string trace_error;
  const std::optional<std::string> trace_path = platform::take_trace_option(args, trace_error);
  if (!trace_error.empty()) return refuse_job_line(args, trace_error, std::cout, std::cerr);
  const ParsedJobOptions parsed = parse_job_options(args);
  if (!parsed.options) return refuse_job_line(args, parsed.error, std::cout, std::cerr);
  // Help and the version open no line, so they leave no trace file either.
  const bool on_the_line = parsed.options->job != JobKind::kHelp && parsed.options->job != JobKind::kVersion;
  const bool json = parsed.options->json;
  try {
    platform::LineService lines;
    // Before the line opens and until it has closed.
    platform::TraceOnLines trace(lines, on_the_line ? trace_path : std::nullopt, "4700U");
    if (!trace.ok()) {
      platform::print(stderr, {"4700U: ", trace.error()});
      if (json) std::cout << platform::bare_job_report(kFileError, trace.error()) << std::flush;
      return kFileError;
    }
    int status = kInternal;
    {
      platform::MonotonicTickClock clock;
      platform::SteadyMicrosecondClock fine_clock;
      platform::JobWaiter waiter(clock, lines);
      JobEnvironment env{platform::device_opener(lines), clock, fine_clock, waiter, std::cout, std::cerr,
                         isatty(STDERR_FILENO) == 1};
      status = run_job(*parsed.options, env);
    }
    const std::string note = trace.finish();
    if (!note.empty()) platform::print(stderr, {"4700U: ", note});
    return status;
  } catch (const std::exception& e) {
    platform::print(stderr, {"4700U: ", e.what()});
    if (json) std::cout << platform::bare_job_report(kInternal, e.what()) << std::flush;
    return kInternal;
  }
}

}  // namespace configurator::jobs
