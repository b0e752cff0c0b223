// Records of a watch as the tests write them: the heading, then one line a
// sample in the record's own form (seconds with six decimals, the wall clock
// from 2027-01-04 20:31:05 UTC on, the axis, the values; nullopt a gap).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace plot_test {

struct Row {
  double seconds;
  std::vector<std::optional<int>> values;
};

inline std::string wall_clock_at(double seconds) {
  const auto us = static_cast<int64_t>(seconds * 1e6 + 0.5);
  const int64_t s = 20 * 3600 + 31 * 60 + 5 + us / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "2027-01-04T%02d:%02d:%02d.%06d+00:00", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), static_cast<int>(us % 1000000));
  return text;
}

inline std::string record_line(const Row& r, int axis = 1) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", r.seconds);
  std::string line = std::string(seconds) + "," + wall_clock_at(r.seconds) + "," + std::to_string(axis);
  for (const auto& v : r.values) line += "," + (v ? std::to_string(*v) : std::string());
  return line + "\n";
}

inline std::string record_text(const std::vector<std::string>& headings, const std::vector<Row>& rows, int axis = 1) {
  std::string text = "seconds,time,axis";
  for (const std::string& h : headings) text += "," + h;
  text += "\n";
  for (const Row& r : rows) text += record_line(r, axis);
  return text;
}

// Every `step` seconds from 0 to `seconds`, the values made by `value_of`.
template <typename F>
std::vector<Row> rows_over(double seconds, double step, F value_of) {
  std::vector<Row> rows;
  const int n = static_cast<int>(seconds / step + 0.5);
  for (int i = 0; i <= n; ++i) rows.push_back(Row{i * step, value_of(i * step)});
  return rows;
}

}  // namespace plot_test
