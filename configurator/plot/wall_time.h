// The wall clock of a record's samples: ISO 8601 with microseconds and the
// UTC offset as the record writes it ("2027-01-04T20:31:05.123456+00:00"),
// read into microseconds since 1970-01-01 UTC; and written back for the
// plot's time range in the record's own offset.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace configurator::plot {

struct WallTime {
  int64_t micros = 0;          // UTC, since 1970-01-01
  int offset_minutes = 0;      // of the time as written
};

// The fraction may have 1 to 9 digits (beyond microseconds cut off) or be
// left out; the offset is "Z" or "+HH:MM" / "-HH:MM". nullopt for anything else,
// a date that does not exist (2027-02-30) included.
std::optional<WallTime> parse_wall_time(std::string_view text);

// "2027-01-04 20:31:05.123" (with_date) or "20:31:05.123", `decimals` 0..6
// of the second, in the given offset.
std::string format_wall_time(int64_t micros, int offset_minutes, bool with_date, int decimals);
// "+00:00", "-05:30".
std::string format_offset(int offset_minutes);
// The local clock's UTC offset at `at`, in which a live plot shows the wall clock.
int local_offset_minutes(std::time_t at);

}  // namespace configurator::plot
