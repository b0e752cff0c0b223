// What a job over several lines says at its end: a table with a row per
// line and axis (line, axis, what was done, result, time), the lines that
// failed named, and an exit status that is the worst of the lines' (by the
// one table: a signal first, then the internal fault, then the highest
// status); under --json one object with an entry per line and axis.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct SummaryRow {
  std::string line;    // the device as the operator named it
  int axis = -1;       // -1 where the job has no axis (TARN's --axis is one per line)
  std::string what;    // "program + verify", "backup", ...
  std::string result;  // the job's last line for this line and axis, without its program name
  int exit_status = 0;
  double seconds = 0;
  bool stopped = false;  // stopped because another line failed: named apart from the lines that failed
};

// The exit status of the whole run: the worst of `statuses` (0 when empty).
int worst_exit_status(const std::vector<int>& statuses);

// The table, for standard output; columns as wide as their widest cell, and
// below it "N of M lines failed: A, B" when any did, and the lines stopped
// because of them ("; stopped before their end: C").
std::string summary_table(const std::vector<SummaryRow>& rows);

// The object for --json: {"exit_status":N,"ok":bool,"lines":[{...}, ...]}
// with an entry per row (line, axis, what, result, exit_status, ok,
// seconds), `entries` (the jobs' own objects, one per row, may be empty
// strings) put under each entry's "job" key when given; ends with a newline.
// Also "failed" and "stopped": the lines that failed, and those stopped
// because another failed, each once in the rows' order; each entry's
// "stopped"; an axis of -1 is null; a job's text that is no JSON is kept as
// a string.
std::string summary_json(const std::vector<SummaryRow>& rows, const std::vector<std::string>& entries);

}  // namespace cli
