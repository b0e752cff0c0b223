#include "configurator/jobs/wall_clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/native.h"

namespace configurator::jobs {

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000, kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t days_from_civil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

Civil civil_from_days(int64_t z) {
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

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A calendar time's fields as the seconds of a UTC time.
int64_t seconds_of(const std::tm& t) {
  return days_from_civil(t.tm_year + 1900LL, t.tm_mon + 1, t.tm_mday) * kSecondsPerDay + t.tm_hour * 3600LL +
         t.tm_min * 60LL + t.tm_sec;
}

struct LocalParts {
  Civil date;
  int hour, minute, second, micros;
};

LocalParts local_parts(int64_t at_us, int offset_s) {
  const int64_t local_us = at_us + offset_s * kMicrosPerSecond;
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
  const auto t = static_cast<std::time_t>(floor_div(at_us, kMicrosPerSecond));
  std::tm local{}, utc{};
  if (!platform::local_time(t, local) || !platform::utc_time(t, utc)) return 0;
  return static_cast<int>(seconds_of(local) - seconds_of(utc));
}

std::string iso_8601_time(int64_t at_us, int offset_s) {
  const LocalParts p = local_parts(at_us, offset_s);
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
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.micros / 1000);
  return text;
}

}  // namespace configurator::jobs
