#include "drivesim/pacer.h"

#include <gtest/gtest.h>

namespace drivesim {
namespace {

TEST(OutputPacer, LetsBytesOutAtTenBitTimesEach) {
  const int64_t bt = byte_time_ns(9600);
  EXPECT_EQ(bt, 1041666);
  OutputPacer p;
  p.push("0123456789", 1000);
  EXPECT_EQ(p.due(1000, bt), 0u);
  EXPECT_EQ(p.next_due(bt), 1000 + bt);
  EXPECT_EQ(p.due(1000 + bt, bt), 1u);
  EXPECT_EQ(p.due(1000 + 3 * bt + bt / 2, bt), 3u);
  p.consume(3, bt);
  EXPECT_EQ(p.pending(), "3456789");
  EXPECT_EQ(p.next_due(bt), 1000 + 4 * bt);
  EXPECT_EQ(p.due(1'000'000'000, bt), 7u);
}

TEST(OutputPacer, AnIdleLineStartsWhenBytesCome) {
  const int64_t bt = byte_time_ns(19200);
  OutputPacer p;
  p.push("a", 0);
  p.consume(p.due(bt, bt), bt);
  p.push("b", 50 * bt);
  EXPECT_EQ(p.due(50 * bt, bt), 0u) << "no credit for the idle time";
  EXPECT_EQ(p.due(51 * bt, bt), 1u);
}

TEST(OutputPacer, WithoutPacingEverythingIsDue) {
  OutputPacer p;
  p.push("abc", 5);
  EXPECT_EQ(p.due(5, 0), 3u);
  EXPECT_EQ(p.next_due(0), 5);
}

}  // namespace
}  // namespace drivesim
