#include "configurator/jobs/job_command.h"

#include <unistd.h>  // isatty, in MinGW too

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "cli/trace_option.h"
#include "configurator/jobs/job_options.h"
#include "configurator/jobs/jobs.h"
#include "platform/line_job.h"
#include "platform/rows_terminal.h"

namespace configurator::jobs {

// No terminal is taken: the line is the only thing waited on.
int run_job_command(std::vector<std::string> args) {
  auto write_to = [](std::FILE* stream) {
    return [stream](std::string_view s) {
      std::fwrite(s.data(), 1, s.size(), stream);
      std::fflush(stream);
    };
  };
  // The trace is of one line: the frames of several would run into each other.
  std::vector<std::string> without_trace = args;
  std::string trace_error;
  const bool traced = cli::take_trace_option(without_trace, trace_error).has_value();
  const platform::RowsTerminal rows(STDERR_FILENO);

  std::optional<JobOptions> options;
  platform::LineJob job;
  job.program = "4700U";
  job.out = write_to(stdout);
  job.err = write_to(stderr);
  job.check = [&](const std::vector<std::string>& job_args) {
    ParsedJobOptions parsed = parse_job_options(job_args);
    if (!parsed.options) return platform::CheckedJobLine{parsed.error};
    options = std::move(parsed.options);
    if (traced && options->lines.size() > 1)
      return platform::CheckedJobLine{"--trace is for one line: it would run the lines' frames into each other"};
    // Help and the version go on no line.
    return platform::CheckedJobLine{"", options->job != JobKind::kHelp && options->job != JobKind::kVersion,
                                    options->json};
  };
  job.run = [&](const std::function<platform::LineJobPlatform&()>& platform) {
    platform::LineJobPlatform& p = platform();
    JobEnvironment env{p.open_serial, p.clock, p.fine_clock, p.waiter, std::cout, std::cerr,
                       isatty(STDERR_FILENO) == 1};
    env.rows_in_place = rows.in_place();
    env.err_columns = rows.columns();
    return run_job(*options, env);
  };
  return platform::run_line_job(std::move(args), job);
}

}  // namespace configurator::jobs
