/*
 * Turns microseconds since 1970 and an offset in seconds into local time as text. The offset is
 * added before the split into date and time of day, so both text forms share local_parts() and
 * agree on the second.
 */
#include "configurator/jobs/wall_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "configurator/civil_time.h"

namespace configurator::jobs {

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000, kSecondsPerDay = 86'400;

struct LocalParts {
  CivilDate date;
  int hour, minute, second, micros;
};

LocalParts local_parts(int64_t at_us, int offset_s) {
  const int64_t local_us = at_us + offset_s * kMicrosPerSecond;
  // Rounded down, so that the parts left over are not negative before 1970: -1 with offset 0 gives
  // second -1, day -1 and 23:59:59.999999.
  const int64_t seconds = floor_div(local_us, kMicrosPerSecond);
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const auto of_day = static_cast<int>(seconds - days * kSecondsPerDay);
  return {civil_from_days(days), of_day / 3600, of_day / 60 % 60, of_day % 60,
          static_cast<int>(local_us - seconds * kMicrosPerSecond)};
}

}  // namespace

int64_t SystemWallClock::now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int SystemWallClock::utc_offset_s(int64_t at_us) {
  return local_utc_offset_s(static_cast<std::time_t>(floor_div(at_us, kMicrosPerSecond)));
}

std::string iso_8601_time(int64_t at_us, int offset_s) {
  const LocalParts p = local_parts(at_us, offset_s);
  // The sign is written apart: -12600 gives '-', 3 and 30, so "-03:30".
  const int off = offset_s < 0 ? -offset_s : offset_s;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%06d%c%02d:%02d",
                static_cast<long long>(p.date.year), p.date.month, p.date.day, p.hour, p.minute, p.second, p.micros,
                offset_s < 0 ? '-' : '+', off / 3600, off / 60 % 60);
  return text;
}

std::string time_of_day(int64_t at_us, int offset_s) {
  const LocalParts p = local_parts(at_us, offset_s);
  char text[32];
  // Cut, not rounded: 999999 gives .999 and never carries into the next second.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.micros / 1000);
  return text;
}

}  // namespace configurator::jobs
