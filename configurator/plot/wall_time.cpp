/*
 * Converts between wall-clock text and a count of microseconds in UTC. The parser walks the text
 * once with a shared position, which digits and expect move on only when they succeed, and gives
 * up at the first mismatch. It subtracts the written offset to reach UTC; format_wall_time adds an
 * offset back and splits the sum into date and time of day.
 */
#include "configurator/plot/wall_time.h"

#include <cstdio>

#include "configurator/civil_time.h"

namespace configurator::plot {

namespace {

unsigned days_in_month(int64_t y, unsigned m) {
  // m must be 1 to 12, as it indexes the table; the parser tests the month before it calls this.
  // 2000 and 2028 are leap years, 2100 is not.
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// `count` digits at `at`, moving on past them.
std::optional<int> digits(std::string_view text, size_t& at, size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  at += count;
  return v;
}

bool expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

constexpr int64_t kMicrosPerSecond = 1000000;

}  // namespace

std::optional<WallTime> parse_wall_time(std::string_view text) {
  size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !expect(text, at, '-')) return std::nullopt;
  const auto month = digits(text, at, 2);
  if (!month || !expect(text, at, '-')) return std::nullopt;
  const auto day = digits(text, at, 2);
  if (!day || !expect(text, at, 'T')) return std::nullopt;
  const auto hour = digits(text, at, 2);
  if (!hour || !expect(text, at, ':')) return std::nullopt;
  const auto minute = digits(text, at, 2);
  if (!minute || !expect(text, at, ':')) return std::nullopt;
  const auto second = digits(text, at, 2);
  if (!second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > days_in_month(*year, *month) ||
      *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    size_t n = 0;
    int64_t scale = kMicrosPerSecond / 10;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++n) {
      // The first digit is worth 100000 microseconds, the sixth 1, and from the seventh on scale
      // is 0: .1234567 gives 123456.
      micros += (text[at] - '0') * scale;
      scale /= 10;
    }
    if (n == 0 || n > 9) return std::nullopt;
  }
  int offset = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto oh = digits(text, at, 2);
    if (!oh || !expect(text, at, ':')) return std::nullopt;
    const auto om = digits(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    offset = sign * (*oh * 60 + *om);
  }
  if (at != text.size()) return std::nullopt;
  const int64_t local_seconds =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 +
      *minute * 60 + *second;
  // 20:31:05 at -05:30 has an offset of -330 minutes, so 19800 seconds are added and UTC is
  // 02:01:05 on the next day.
  return WallTime{(local_seconds - offset * 60) * kMicrosPerSecond + micros, offset};
}

int local_offset_minutes(std::time_t at) { return local_utc_offset_s(at) / 60; }

std::string format_offset(int offset_minutes) {
  // The sign is kept apart from the division, as an hour part of 0 could not carry it: -30 gives
  // -00:30.
  const int a = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', a / 60 % 100, a % 60);
  return text;
}

std::string format_wall_time(int64_t micros, int offset_minutes, bool with_date, int decimals) {
  const int64_t local = micros + offset_minutes * 60 * kMicrosPerSecond;
  int64_t seconds = local / kMicrosPerSecond, fraction = local % kMicrosPerSecond;
  // Division truncates towards zero, so a time before 1970 can leave a negative rest; one second
  // is borrowed here, and one day below. With offset 0, -1 becomes 1969-12-31 23:59:59.999999.
  if (fraction < 0) {
    fraction += kMicrosPerSecond;
    --seconds;
  }
  int64_t days = seconds / 86400, in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  const CivilDate c = civil_from_days(days);
  char text[64];
  int n = 0;
  if (with_date) n = std::snprintf(text, sizeof text, "%04lld-%02d-%02d ", static_cast<long long>(c.year), c.month, c.day);
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%02d:%02d:%02d", static_cast<int>(in_day / 3600),
                     static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  if (decimals > 0) {
    if (decimals > 6) decimals = 6;
    int64_t f = fraction;
    // Digits are cut, not rounded, so a second never shows as 60. At three decimals 5000
    // microseconds become 5, padded to 005.
    for (int i = decimals; i < 6; ++i) f /= 10;
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%0*lld", decimals, static_cast<long long>(f));
  }
  return text;
}

}  // namespace configurator::plot
