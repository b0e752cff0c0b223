// The calendar arithmetic of the wall clock, for the watch's record and the
// plot that reads it back: dates of the proleptic Gregorian calendar as days
// since 1970-01-01 and back, and the local clock's offset from UTC.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/native.h"

namespace configurator {

inline int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  int64_t year;
  int month, day;
};

inline CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

// a / b rounded down, for times before 1970 too.
inline int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The local clock's offset from UTC at `at`, in seconds; 0 when the system
// cannot tell.
inline int local_utc_offset_s(std::time_t at) {
  std::tm local{};
  if (!platform::local_time(at, local)) return 0;
  const int64_t as_utc = days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) * 86400 +
                         local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
  return static_cast<int>(as_utc - static_cast<int64_t>(at));
}

}  // namespace configurator
