// A job's result as fleet tools read it (one JSON object) and as a person
// reads it (the last line, and the error).
#pragma once

#include <string>

#include "flashprog/jobs/flash_job.h"

namespace flashprog::jobs {

// One JSON object on one line: the job, the line, the counts, the timings,
// the differences and the error (null on success). The keys both programs
// report (job, ok, exit_status, error, signal, seconds, device, baud) are
// named as 4700U names them.
std::string result_json(const JobResult& r);

// The name a JSON result gives each job.
const char* job_name(JobKind kind);

// What makes a drive seem silent, most often, for the line after the error
// of a monitor not reached: "check the speed (--baud, ...) and the axis ...".
std::string no_answer_hint(uint32_t baud, int axis);

}  // namespace flashprog::jobs
