// What a watch of a drive's live values yields, and the record it writes:
// one sample per pass over the watched parameters of one axis.
//
// The record (CSV, RFC 4180 quoting) is read back by the plot, so its form
// is fixed here:
//   seconds,time,axis,<column>,<column>,...
//   0.000000,2027-01-04T20:31:05.123456+00:00,1,1500,-12
// - seconds: from the start of the watch, six decimals;
// - time: the wall clock, ISO 8601 with microseconds and the UTC offset;
// - one column per watched parameter, headed "<number> <name>", the name as
//   the parameter page shows it with its runs of blanks made one and the
//   trailing ones dropped ("68 Instant speed rpm"), or "<number>" alone for
//   a blank name;
// - a value in decimal: as the drive's signed 16-bit number, or for the
//   registers shown in hexadecimal (52, 64, 65, 69) as 0..65535; an empty
//   field is a gap: no checked answer came for it in that pass.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace configurator::jobs {

struct WatchSample {
  int64_t micros = 0;       // since the watch began
  int64_t wall_micros = 0;  // the system clock, since 1970-01-01 UTC
  int axis = 1;
  // One per watched parameter, in the watch's order; nullopt is a gap.
  // Each as the record gives it (recorded_value).
  std::vector<std::optional<int32_t>> values;
};

// The registers shown in hexadecimal, whose values the record gives as 0..65535.
inline bool recorded_unsigned(int param) { return param == 52 || param == 64 || param == 65 || param == 69; }

// A value the drive answered, as the record gives it.
inline int32_t recorded_value(int param, int16_t value) {
  return recorded_unsigned(param) ? static_cast<uint16_t>(value) : value;
}

}  // namespace configurator::jobs
