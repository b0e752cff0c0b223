#include "cli/line_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "cli/count_words.h"
#include "cli/job_exit_status.h"
#include "cli/printable_text.h"

namespace cli {

namespace {

// How bad a status is: a signal first, then the internal fault, then by number.
int badness(int status) {
  if (status >= kJobSignalBase) return 2000 + status;
  if (status == kJobInternal) return 1000;
  return status;
}

// The lines that failed and those stopped because of them, each once, in
// the order of the rows; and how many lines there are.
struct Failed {
  std::vector<std::string> lines, stopped;
  size_t of = 0;
};

void add_once(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

Failed failed_lines(const std::vector<SummaryRow>& rows) {
  std::vector<std::string> all;
  Failed f;
  for (const SummaryRow& r : rows) add_once(all, r.line);
  for (const SummaryRow& r : rows)
    if (r.exit_status != kJobDone && !r.stopped) add_once(f.lines, r.line);
  // A line with an axis that failed is named as failed only.
  for (const SummaryRow& r : rows)
    if (r.exit_status != kJobDone && r.stopped && std::find(f.lines.begin(), f.lines.end(), r.line) == f.lines.end())
      add_once(f.stopped, r.line);
  f.of = all.size();
  return f;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + printable(names[i]);
  return out;
}

// Columns of a terminal that `text` takes: one a character (it is printable: no controls).
size_t columns(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string seconds_text(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s", s);
  return buf;
}

}  // namespace

int worst_exit_status(const std::vector<int>& statuses) {
  int worst = kJobDone;
  for (int s : statuses)
    if (badness(s) > badness(worst)) worst = s;
  return worst;
}

std::string summary_table(const std::vector<SummaryRow>& rows) {
  const bool axes = std::any_of(rows.begin(), rows.end(), [](const SummaryRow& r) { return r.axis >= 0; });
  std::vector<std::vector<std::string>> cells;
  cells.push_back({"LINE", "AXIS", "JOB", "RESULT", "TIME"});
  for (const SummaryRow& r : rows)
    cells.push_back({printable(r.line), r.axis >= 0 ? std::to_string(r.axis) : "-", printable(r.what),
                     printable(r.result), seconds_text(r.seconds)});
  std::vector<size_t> width(5, 0);
  for (const auto& row : cells)
    for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], columns(row[c]));

  std::string out;
  for (const auto& row : cells) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c == 1 && !axes) continue;
      if (c > 0) line += "  ";
      const std::string pad(width[c] - columns(row[c]), ' ');
      // The time, the last column, is set to the right.
      line += c + 1 == row.size() ? pad + row[c] : row[c] + pad;
    }
    out += line + "\n";
  }
  const Failed f = failed_lines(rows);
  if (!f.lines.empty() || !f.stopped.empty()) {
    out += std::to_string(f.lines.size()) + " of " + counted(f.of, "line") + " failed";
    if (!f.lines.empty()) out += ": " + joined(f.lines);
    if (!f.stopped.empty()) out += "; stopped before their end: " + joined(f.stopped);
    out += "\n";
  }
  return out;
}

std::string summary_json(const std::vector<SummaryRow>& rows, const std::vector<std::string>& entries) {
  using nlohmann::json;
  std::vector<int> statuses;
  json lines = json::array();
  for (size_t i = 0; i < rows.size(); ++i) {
    const SummaryRow& r = rows[i];
    statuses.push_back(r.exit_status);
    json entry = {{"line", r.line},
                  {"axis", r.axis >= 0 ? json(r.axis) : json(nullptr)},
                  {"what", r.what},
                  {"result", r.result},
                  {"exit_status", r.exit_status},
                  {"ok", r.exit_status == kJobDone},
                  {"seconds", r.seconds},
                  {"stopped", r.stopped}};
    if (i < entries.size() && !entries[i].empty()) {
      // A job's own object, as it gives it alone; text that is not one is kept as text.
      json job = json::parse(entries[i], nullptr, false);
      entry["job"] = job.is_discarded() ? json(entries[i]) : std::move(job);
    }
    lines.push_back(std::move(entry));
  }
  const int worst = worst_exit_status(statuses);
  const Failed f = failed_lines(rows);
  const json j = {{"exit_status", worst}, {"ok", worst == kJobDone}, {"lines", lines},
                  {"failed", f.lines},    {"stopped", f.stopped}};
  // Bytes from outside (a device name) that are not UTF-8 are replaced, never fatal.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace cli
