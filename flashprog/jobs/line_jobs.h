// A TARN job on several lines at once, in one process and one wait: the
// job of one line run unchanged on each (platform::LineTasks), a progress
// row each, and at the end the table of the lines (or one JSON object with
// each line's own under "job") and the worst of their statuses.
#pragma once

#include "flashprog/jobs/firmware_image.h"
#include "flashprog/jobs/job_options.h"
#include "flashprog/jobs/run_jobs.h"

namespace flashprog::jobs {

// `o` names two lines or more; its file has been found good, and is
// `image` (null for a job without one).
int run_on_lines(const JobOptions& o, const FirmwareImage* image, const JobConsole& io, JobPlatform& platform);

}  // namespace flashprog::jobs
