/*
 * Works out where an axis has its numbers and what they say. The range divided by the gaps between
 * the allowed numbers is rounded up to a readable step, whose whole multiples between the ends
 * become the labelled ticks. An automatic value axis first moves its ends out to whole steps; a
 * time axis keeps its ends and takes clock steps from a minute up.
 */
#include "configurator/plot/axis_ticks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace configurator::plot {

namespace {

constexpr double kMinute = 60, kHour = 3600;
// Steps of the clock, in seconds, past a minute.
constexpr std::array<double, 12> kClockSteps = {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};

// A step of 0.05 gives 1.3, rounded up to 2 decimals; the 1e-9 stops a rounding error in the
// logarithm from adding one.
int decimals_for(double step) {
  if (step >= 1) return 0;
  return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
}

std::string clock_label(double seconds, bool hours) {
  const auto s = static_cast<long long>(std::llround(seconds));
  // The sign comes off first so that no remainder is negative: 3725 with hours gives "1:02:05".
  const long long a = s < 0 ? -s : s;
  char text[32];
  if (hours)
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", s < 0 ? "-" : "", a / 3600, a / 60 % 60, a % 60);
  else
    std::snprintf(text, sizeof text, "%s%lld:%02lld", s < 0 ? "-" : "", a / 60, a % 60);
  return text;
}

// The whole multiples of `step` in [low, high], each computed afresh so
// that no error adds up.
std::vector<double> multiples(double low, double high, double step) {
  std::vector<double> out;
  // The 1e-9 of a step keeps a multiple lying on an end when the division just misses it.
  const double first = std::ceil(low / step - 1e-9), last = std::floor(high / step + 1e-9);
  for (double k = first; k <= last && out.size() < 1000; ++k) out.push_back(k * step);
  return out;
}

}  // namespace

double nice_step(double at_least) {
  if (!(at_least > 0)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(at_least)));
  // For 0.3 the power is 0.1, and 5 * 0.1 is the first to reach it.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= at_least * (1 - 1e-12)) return m * power;
  return 10 * power;
}

std::string axis_number(double value, double step) {
  const int decimals = decimals_for(step);
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // "-0" is 0.
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);
  return s;
}

Axis value_axis(double low, double high, int max_ticks, bool automatic) {
  Axis a;
  if (high < low) std::swap(low, high);
  max_ticks = std::max(max_ticks, 2);
  if (automatic) {
    if (high - low < 1) {
      low -= 1;
      high += 1;
    }
    a.step = std::max(1.0, nice_step((high - low) / (max_ticks - 1)));
    a.low = std::floor(low / a.step + 1e-9) * a.step;
    a.high = std::ceil(high / a.step - 1e-9) * a.step;
    // Widening may have made more numbers than there is room for.
    while ((a.high - a.low) / a.step + 1 > max_ticks + 1e-9) {
      // Half as much again leads to the next nice step: 90 to 410 with 5 numbers first gets step
      // 100 and ends 0 and 500, six numbers; 150 then becomes 200, with ends 0 and 600, four
      // numbers.
      a.step = nice_step(a.step * 1.5);
      a.low = std::floor(low / a.step + 1e-9) * a.step;
      a.high = std::ceil(high / a.step - 1e-9) * a.step;
    }
  } else {
    if (high - low <= 0) high = low + 1;
    a.low = low;
    a.high = high;
    a.step = nice_step((high - low) / (max_ticks - 1));
  }
  for (const double v : multiples(a.low, a.high, a.step)) a.ticks.push_back({v, axis_number(v, a.step)});
  return a;
}

Axis time_axis(int64_t start_us, int64_t end_us, int max_ticks) {
  Axis a;
  a.low = static_cast<double>(start_us) / 1e6;
  a.high = static_cast<double>(std::max(end_us, start_us + 1)) / 1e6;
  max_ticks = std::max(max_ticks, 2);
  const double least = (a.high - a.low) / (max_ticks - 1);
  a.step = nice_step(least);
  if (a.step >= kMinute) {
    // Stays in force when no clock step is long enough: whole days, so 200000 s gives 3 * 86400.
    a.step = kClockSteps.back() * std::ceil(least / kClockSteps.back());
    for (double s : kClockSteps)
      if (s >= least) {
        a.step = s;
        break;
      }
  }
  const bool clock = a.step >= kMinute;
  const bool hours = clock && a.high >= kHour;
  a.unit = !clock ? "s" : hours ? "h" : "min";
  for (const double t : multiples(a.low, a.high, a.step))
    a.ticks.push_back({t, clock ? clock_label(t, hours) : axis_number(t, a.step)});
  return a;
}

}  // namespace configurator::plot
