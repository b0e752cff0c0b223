// The record of a watch, each sample one line, in the two forms it takes:
// CSV as watch_sample.h fixes it, and with --json one JSON object a line
// ({"seconds":0.0,"time":"...","axis":1,"68":1500,"64":null}: the values
// under their parameter's number, as the CSV gives them, null for a gap).
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>

#include "configurator/jobs/watch_sample.h"
#include "configurator/tables.h"

namespace configurator::jobs {

// "68 Instant speed rpm": the number, and the name as the parameter page
// shows it (`names` padded as after start-up) with its runs of blanks made
// one and the trailing ones dropped; "11" for a blank name.
std::string record_column(const ParamTable& names, int param);

// The CSV header and one sample's CSV line, each with its line end ("\n").
// `offset_s`: the local time's offset from UTC at the sample's wall time.
std::string csv_header(const ParamTable& names, std::span<const int> params);
std::string csv_line(const WatchSample& sample, int offset_s);

// One sample as a JSON object, with its line end.
std::string json_line(const WatchSample& sample, std::span<const int> params, int offset_s);

// "12.345678": microseconds as seconds, six decimals.
std::string seconds_text(int64_t micros);
// A line of the JSON record: {"seconds":12.345678, then the keys of `rest`}.
std::string json_record_line(int64_t micros, const nlohmann::ordered_json& rest);

}  // namespace configurator::jobs
