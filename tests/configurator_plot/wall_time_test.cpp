// The wall clock of a record: ISO 8601 as the watch writes it read into UTC
// microseconds, anything else refused, and written back in its own offset.
#include "configurator/plot/wall_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using configurator::plot::format_offset;
using configurator::plot::format_wall_time;
using configurator::plot::parse_wall_time;

constexpr int64_t kAt = 1799094665123456;  // 2027-01-04T20:31:05.123456Z

// A row without micros must be refused, and its offset is then never compared. Rows that leave the
// offset out expect zero minutes.
struct TimeCase {
  const char* text;
  std::optional<int64_t> micros;
  int offset = 0;
};

class WallTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(WallTimes, AreReadOrRefused) {
  const auto t = parse_wall_time(GetParam().text);
  ASSERT_EQ(t.has_value(), GetParam().micros.has_value()) << GetParam().text;
  // Both sides are empty here, since the assertion above has already ended the test on a mismatch.
  // Going on would read a time that is not there.
  if (!t) return;
  EXPECT_EQ(t->micros, *GetParam().micros) << GetParam().text;
  EXPECT_EQ(t->offset_minutes, GetParam().offset) << GetParam().text;
}

// The first four rows name one instant: 21:31 at +01:00 less 60 minutes and 15:01 at -05:30 plus
// 330 minutes both give 20:31 UTC. Nine fraction digits must still end in 123456, where rounding
// .123456789 would give 123457. 29 February is taken in 2028, a leap year, and refused in 2027.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallTimes,
    ::testing::Values(TimeCase{"2027-01-04T20:31:05.123456+00:00", kAt}, TimeCase{"2027-01-04T20:31:05.123456Z", kAt},
                      TimeCase{"2027-01-04T21:31:05.123456+01:00", kAt, 60},
                      TimeCase{"2027-01-04T15:01:05.123456-05:30", kAt, -330},
                      TimeCase{"2027-01-04T20:31:05Z", kAt - 123456},
                      TimeCase{"2027-01-04T20:31:05.123456789Z", kAt},  // past microseconds: cut off
                      TimeCase{"1970-01-01T00:00:00Z", 0}, TimeCase{"2028-02-29T00:00:00Z", 1835395200000000},
                      TimeCase{"2027-02-29T00:00:00Z", std::nullopt}, TimeCase{"2027-13-01T00:00:00Z", std::nullopt},
                      TimeCase{"2027-01-04T24:00:00Z", std::nullopt}, TimeCase{"2027-01-04 20:31:05Z", std::nullopt},
                      TimeCase{"2027-01-04T20:31:05", std::nullopt}, TimeCase{"2027-01-04T20:31:05.Z", std::nullopt},
                      TimeCase{"2027-01-04T20:31:05+0100", std::nullopt}, TimeCase{"2027-01-04T20:31:05Zx", std::nullopt},
                      TimeCase{"27-01-04T20:31:05Z", std::nullopt}, TimeCase{"", std::nullopt}));

// After the instant come the offset in minutes, whether the date is written, and the number of
// fraction digits. With zero digits the decimal point goes too.
TEST(WallTime, IsWrittenInTheOffsetItWasRead) {
  EXPECT_EQ(format_wall_time(kAt, 0, true, 3), "2027-01-04 20:31:05.123");
  EXPECT_EQ(format_wall_time(kAt, 60, false, 1), "21:31:05.1");
  EXPECT_EQ(format_wall_time(kAt, -330, true, 0), "2027-01-04 15:01:05");
  EXPECT_EQ(format_wall_time(kAt, 0, false, 6), "20:31:05.123456");
  // Across midnight into the next day.
  EXPECT_EQ(format_wall_time(kAt + 4 * 3600000000LL, 0, true, 0), "2027-01-05 00:31:05");
  EXPECT_EQ(format_offset(0), "+00:00");
  EXPECT_EQ(format_offset(-330), "-05:30");
}


}  // namespace
