// Where an axis has its numbers, for the screen and the picture alike:
// steps of 1, 2 or 5 times a power of ten (time past a minute in steps of
// the clock: 1, 2, 5, 10, 15, 30 minutes, 1, 2, 3, 6, 12 hours).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace configurator::plot {

struct Tick {
  double at;          // the value, or the time in seconds
  std::string label;  // "1500", "-2.5", "12", "1:30"
};

struct Axis {
  double low = 0, high = 1;  // the ends the axis shows
  double step = 1;
  std::vector<Tick> ticks;  // low to high
  std::string unit;         // of the time axis: "s", "min" or "h"; the value axis's comes from its traces
};

// The smallest step of 1, 2 or 5 times a power of ten that is at least `at_least` (> 0).
double nice_step(double at_least);

// The value axis over [low, high] with at most `max_ticks` numbers.
// Automatic: its ends widened to whole steps of at least 1 (the drive's
// values are whole numbers), a single value given a step either side.
// Fixed: the ends as given.
Axis value_axis(double low, double high, int max_ticks, bool automatic);

// The time axis over [start, end] (microseconds since the watch began) with
// at most `max_ticks` numbers: seconds, or minutes or hours with their
// seconds ("1:30", "1:02:00") once the step is a minute or more.
Axis time_axis(int64_t start_us, int64_t end_us, int max_ticks);

// A number with as many decimals as `step` needs (none for whole steps).
std::string axis_number(double value, double step);

}  // namespace configurator::plot
