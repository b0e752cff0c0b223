// The numbers of the axes: 1, 2, 5 steps that fit the room, an automatic
// value axis widened to whole steps, the time in seconds or by the clock.
#include "configurator/plot/axis_ticks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using configurator::plot::Axis;
using configurator::plot::nice_step;
using configurator::plot::time_axis;
using configurator::plot::value_axis;

// The tick texts in axis order, so one comparison catches a number missing, added, misplaced or
// wrongly formatted.
std::vector<std::string> labels(const Axis& a) {
  std::vector<std::string> out;
  for (const auto& t : a.ticks) out.push_back(t.label);
  return out;
}

TEST(NiceStep, IsTheNextOfOneTwoFive) {
  // Each pair is a least step and the step expected: the smallest 1, 2 or 5 times a power of ten
  // not below it. 1 stays 1, while 1.01 goes up to 2.
  const std::pair<double, double> cases[] = {{0.7, 1}, {1, 1}, {1.01, 2}, {2.5, 5}, {6, 10}, {375, 500}, {0.03, 0.05},
                                             {0.0011, 0.002}};
  // Compared within a few units in the last place, since 0.05 and 0.002 have no exact binary form.
  for (auto [at_least, step] : cases) EXPECT_DOUBLE_EQ(nice_step(at_least), step) << at_least;
}

struct ValueCase {
  const char* name;
  double low, high;
  int max_ticks;
  bool automatic;
  double shown_low, shown_high;
  std::vector<std::string> labels;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ValueCase's namespace.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ValueAxes : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueAxes, HaveTheirEndsAndNumbers) {
  const ValueCase& c = GetParam();
  const Axis a = value_axis(c.low, c.high, c.max_ticks, c.automatic);
  EXPECT_DOUBLE_EQ(a.low, c.shown_low);
  EXPECT_DOUBLE_EQ(a.high, c.shown_high);
  EXPECT_EQ(labels(a), c.labels);
  EXPECT_LE(static_cast<int>(a.ticks.size()), c.max_ticks);
}

// WidenedToSteps: steps of 200 would run from -200 to 1600, ten numbers where six fit, so 500 is
// taken and the ends move out to -500 and 1500. The case names become test names, so they must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueAxes,
    ::testing::Values(
        ValueCase{"SpeedBothWays", -1500, 1500, 9, true, -1500, 1500, {"-1500", "-1000", "-500", "0", "500", "1000", "1500"}},
        ValueCase{"WidenedToSteps", -12, 1490, 6, true, -500, 1500, {"-500", "0", "500", "1000", "1500"}},
        // A value that never changes: a step either side, never less than 1.
        ValueCase{"Constant", 1000, 1000, 9, true, 999, 1001, {"999", "1000", "1001"}},
        ValueCase{"FewRows", 0, 1000, 2, true, 0, 1000, {"0", "1000"}},
        ValueCase{"FixedKeepsItsEnds", -25, 25, 6, false, -25, 25, {"-20", "-10", "0", "10", "20"}},
        ValueCase{"FixedSmall", 0.5, 2.5, 5, false, 0.5, 2.5, {"0.5", "1.0", "1.5", "2.0", "2.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeAxis, CountsSecondsThenTheClock) {
  Axis a = time_axis(0, 10000000, 11);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(a.unit, "s");
  // Times are in microseconds. The window runs from 3.75 s to 8.75 s, and the numbers stand on
  // whole seconds, not at its ends.
  a = time_axis(3750000, 8750000, 6);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"4", "5", "6", "7", "8"}));
  a = time_axis(0, 500000, 6);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}));
  // 1000 s is 16:40, so 15:00 is the last five-minute step inside.
  a = time_axis(0, 1000LL * 1000000, 6);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"0:00", "5:00", "10:00", "15:00"}));
  EXPECT_EQ(a.unit, "min");
  // 20000 s is 5:33:20: hourly steps would need six numbers where four fit. The LL matters, as the
  // product overflows a 32-bit int.
  a = time_axis(0, 20000LL * 1000000, 4);
  EXPECT_EQ(labels(a), (std::vector<std::string>{"0:00:00", "2:00:00", "4:00:00"}));
  EXPECT_EQ(a.unit, "h");
}

}  // namespace
