// The wall clock a watch stamps its record with, and the two forms its
// times are written in. The clock is passed in, so that tests give a fixed
// one; the local time's offset comes with it, as the system knows it for
// the moment asked.
#pragma once

#include <cstdint>
#include <string>

namespace configurator::jobs {

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Microseconds since 1970-01-01 00:00 UTC.
  virtual int64_t now_us() = 0;
  // How far local time is ahead of UTC at `at_us`, in seconds.
  virtual int utc_offset_s(int64_t at_us) = 0;
};

// The system's clock and time zone.
class SystemWallClock final : public WallClock {
 public:
  int64_t now_us() override;
  int utc_offset_s(int64_t at_us) override;
};

// "2027-01-04T21:31:05.123456+01:00": the local time at `at_us`, to the
// microsecond, with its offset from UTC.
std::string iso_8601_time(int64_t at_us, int offset_s);
// "21:31:05.123": the local time of day, to the millisecond.
std::string time_of_day(int64_t at_us, int offset_s);

}  // namespace configurator::jobs
