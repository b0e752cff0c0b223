/*
 * Writes a watch's samples as CSV or JSON lines. Both forms take seconds from seconds_text() and
 * the time from iso_8601_time(), so they agree to the digit. Values are matched to parameters by
 * position alone, so the header and every line need the same parameter order.
 */
#include "configurator/jobs/watch_record.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "configurator/jobs/wall_clock.h"

namespace configurator::jobs {

namespace {

// RFC 4180: a field with a comma, a quote or a line end goes in quotes, its quotes doubled.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string record_column(const ParamTable& names, int param) {
  std::string column = std::to_string(param);
  // `param` indexes the table unchecked, so it must be one the table holds.
  const char* name = names.param_name[param];
  std::string words;
  // Leading blanks are dropped because `words` is still empty: "  Speed   rpm " becomes "Speed rpm
  // ", and the single blank left at the end goes below.
  for (int i = 0; i < kNameSize - 1 && name[i]; ++i) {
    if (name[i] != ' ')
      words += name[i];
    else if (!words.empty() && words.back() != ' ')
      words += ' ';
  }
  if (!words.empty() && words.back() == ' ') words.pop_back();
  return words.empty() ? column : column + " " + words;
}

std::string seconds_text(int64_t micros) {
  char text[32];
  // The remainder is padded to six digits, so 5000 gives "0.005000"; `micros` must not be
  // negative, or a sign would land among the decimals.
  std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                static_cast<long long>(micros % 1'000'000));
  return text;
}

std::string csv_header(const ParamTable& names, std::span<const int> params) {
  std::string line = "seconds,time,axis";
  for (int p : params) line += "," + csv_field(record_column(names, p));
  return line + "\n";
}

std::string csv_line(const WatchSample& sample, int offset_s) {
  std::string line = seconds_text(sample.micros) + "," + iso_8601_time(sample.wall_micros, offset_s) + "," +
                     std::to_string(sample.axis);
  for (const auto& v : sample.values) {
    line += ',';
    // A gap still has its comma, which keeps later values in their columns: 1500, gap, -12 gives
    // ",1500,,-12".
    if (v) line += std::to_string(*v);
  }
  return line + "\n";
}

std::string json_record_line(int64_t micros, const nlohmann::ordered_json& rest) {
  // The seconds are put in as text, since a JSON number would lose its trailing zeros: 500000 with
  // axis 1 gives {"seconds":0.500000,"axis":1}.
  return "{\"seconds\":" + seconds_text(micros) + (rest.empty() ? "" : "," + rest.dump().substr(1)) + "\n";
}

std::string json_line(const WatchSample& sample, std::span<const int> params, int offset_s) {
  // The ordered kind keeps keys as they are added; the plain one would sort them.
  nlohmann::ordered_json o;
  o["time"] = iso_8601_time(sample.wall_micros, offset_s);
  o["axis"] = sample.axis;
  for (size_t i = 0; i < params.size() && i < sample.values.size(); ++i)
    o[std::to_string(params[i])] = sample.values[i] ? nlohmann::ordered_json(*sample.values[i]) : nullptr;
  return json_record_line(sample.micros, o);
}

}  // namespace configurator::jobs
