// TARN's jobs from the command line to the exit status: the options read,
// --help and --version answered, the job run, its last line or its JSON
// object printed (under --json for every outcome, a refused line too),
// errors on standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_job.h"

namespace flashprog::jobs {

struct JobConsole {
  std::function<void(std::string_view)> out;  // standard output
  std::function<void(std::string_view)> err;  // standard error: errors and progress
  bool err_is_terminal = false;               // progress redrawn in place
  // With several lines: their rows redrawn in place (a terminal that moves
  // its cursor), and how wide they may be.
  bool rows_in_place = false;
  int err_columns = 80;
};

// What a job runs on.
using JobPlatform = platform::LineJobPlatform;

// `make_platform` is asked only when a job needs the line, after its options
// and its file have been found good.
int run_job_command(const std::vector<std::string>& args, const JobConsole& io,
                    const std::function<JobPlatform&()>& make_platform);

// The same on this process's terminal, devices and signals.
int run_job_command(const std::vector<std::string>& args);

}  // namespace flashprog::jobs
