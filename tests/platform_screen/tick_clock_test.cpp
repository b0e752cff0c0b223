/*
 * Checks the conversion between nanoseconds and timer ticks, two clocks built on ticks, and the
 * comparison of tick values. Durations convert with 64-bit tick counts, while clocks and deadlines
 * use signed 32-bit values that wrap from the maximum to the minimum. Deadlines therefore have to
 * be compared by their distance and not by plain size.
 */
#include "platform/tick_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace {

using namespace std::chrono_literals;
using platform::start_of_tick;
using platform::ticks_in;

// The rate is 1193182 / 65536, about 18.2065 ticks a second, and fractions are dropped: 54 ms is
// 0.983 ticks and gives 0, 55 ms is 1.001 and gives 1. A negative time gives 0.
TEST(TickConversion, CountsWholeTicksOfTheTimer) {
  EXPECT_EQ(ticks_in(0ns), 0);
  EXPECT_EQ(ticks_in(54ms), 0);
  EXPECT_EQ(ticks_in(55ms), 1);
  EXPECT_EQ(ticks_in(1s), 18);
  EXPECT_EQ(ticks_in(10s), 182);
  EXPECT_EQ(ticks_in(24h), 1573042);  // 86400 * 1193182 / 65536 = 1573042.6
  EXPECT_EQ(ticks_in(-5s), 0);
}

TEST(TickConversion, StartOfTickIsTheFirstInstantOfThatTick) {
  for (int64_t t : {1LL, 2LL, 18LL, 19LL, 1573040LL, 1LL << 31, 1LL << 33}) {
    const auto s = start_of_tick(t);
    EXPECT_EQ(ticks_in(s), t) << t;
    // One nanosecond earlier must still be the tick before, so start_of_tick has to round up to a
    // whole nanosecond. The last value, 1 << 33, goes beyond 32 bits.
    EXPECT_EQ(ticks_in(s - 1ns), t - 1) << t;
  }
}

TEST(TickConversion, LongRunsDoNotOverflow) {
  // Ten years in nanoseconds still converts exactly.
  const auto ten_years = std::chrono::duration_cast<std::chrono::nanoseconds>(24h * 3653);
  // The expected value needs 128 bits: about 3.2e17 ns times 1193182 is some 3.8e23, far over the
  // 64-bit limit of 9.2e18.
  EXPECT_EQ(ticks_in(ten_years), static_cast<int64_t>(static_cast<__int128>(ten_years.count()) * 1193182 /
                                                      (65536LL * 1000000000LL)));
}

TEST(MonotonicTickClock, NoWaitForADeadlineThatHasPassed) {
  platform::MonotonicTickClock clock;
  const int32_t now = clock.now();
  EXPECT_EQ(clock.until(now), 0ns);
  EXPECT_EQ(clock.until(now - 100), 0ns);
  const auto next = clock.until(now + 1);
  EXPECT_LE(next, start_of_tick(1));
  // Time may pass between now() and until(), so the bound is loose: 19 ticks ahead must leave more
  // than 17.
  const auto later = clock.until(now + 19);
  EXPECT_GT(later, start_of_tick(18) - start_of_tick(1));
}

TEST(ManualTickClock, WrapsOnTheSigned32BitCircle) {
  platform::ManualTickClock clock(std::numeric_limits<int32_t>::max());
  clock.advance();
  EXPECT_EQ(clock.now(), std::numeric_limits<int32_t>::min());
  EXPECT_TRUE(platform::tick_after(clock.now(), std::numeric_limits<int32_t>::max()));
  EXPECT_FALSE(platform::tick_after(std::numeric_limits<int32_t>::max(), clock.now()));
}

// The two ways a wait ends: "until the clock is greater than the deadline"
// (tick_after) and "until the clock has reached it" (due), over the wrap.
TEST(TickArithmetic, DeadlinesAcrossTheWrap) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(platform::ticks_after(kMax, 1), kMin);
  EXPECT_EQ(platform::ticks_after(kMin, -1), kMax);
  EXPECT_EQ(platform::ticks_after(-1, 2), 1);
  EXPECT_EQ(platform::ticks_from(kMax, kMin), 1);
  EXPECT_EQ(platform::ticks_from(kMin, kMax), -1);
  // The last case meets on the far side of the wrap: five ticks after kMax is kMin + 4, equal to
  // now, so it is due but not after.
  const struct {
    int32_t now, deadline;
    bool after, due;
  } cases[] = {
      {100, 100, false, true},   // reached, not yet passed
      {101, 100, true, true},    //
      {99, 100, false, false},   //
      {kMin, kMax, true, true},  // one tick past the wrap
      {kMax, kMin, false, false},
      {kMin + 4, platform::ticks_after(kMax, 5), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::tick_after(c.now, c.deadline), c.after) << c.now << " vs " << c.deadline;
    EXPECT_EQ(platform::due(c.now, c.deadline), c.due) << c.now << " vs " << c.deadline;
  }
}

}  // namespace
