// What a job of either program says when it ends before it can report
// more: its command line refused, its trace file not made, a fault of the
// program. Under --json that is still one object, with the keys that begin
// every job report of both programs: ok, exit_status, error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// --json anywhere on the command line: a line refused for another fault
// still asked for its object.
bool asks_for_json(const std::vector<std::string>& args);

// The object and its line end, {"error":...,"exit_status":N,"ok":false}.
std::string bare_job_report(int exit_status, const std::string& error);

// A job's command line refused (status 2): why, for standard error, and
// the object for standard output when the line asks for JSON ("" if not).
struct JobLineRefusal {
  std::string err;
  std::string out;
};
JobLineRefusal refuse_job_line(std::string_view program, const std::vector<std::string>& args,
                               const std::string& error);

}  // namespace cli
