// 4700U's jobs over several lines at once (--device again, a --port list,
// --lines FILE): the one job of each line run unchanged on it, all in the
// program's one wait (platform::LineTasks), each with its own pacing; a
// progress row per line, and at the end each line's own lines, a table of
// every line and axis and the worst of their statuses.
#pragma once

#include "configurator/jobs/job_options.h"
#include "configurator/jobs/jobs.h"

namespace configurator::jobs {

// `options.lines` names the lines; `env.waiter` is the wait over all of them.
int run_on_lines(const JobOptions& options, JobEnvironment& env);

// The options of one line's job: the device, speed and axes of `line`, and
// its own file name ({line} in a backup's).
JobOptions options_for_line(const JobOptions& options, const JobLineChoice& line);

}  // namespace configurator::jobs
