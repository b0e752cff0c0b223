/*
 * Checks the timing of an output queue that holds bytes back until a serial line would have sent
 * them. The tests pass in every time by hand, in nanoseconds and with the byte time next to it, so
 * nothing here waits or reads a clock. push() gives bytes their start time, due() and due_burst()
 * tell how many may go, and consume() must follow for them to leave the queue.
 */
#include "drivesim/pacer.h"

#include <gtest/gtest.h>

namespace drivesim {
namespace {

TEST(OutputPacer, LetsBytesOutAtTenBitTimesEach) {
  const int64_t bt = byte_time_ns(9600);
  // Ten bits at 9600 bit/s take 1041666.67 ns; the fraction is dropped.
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
  // A byte time of 0 turns pacing off.
  EXPECT_EQ(p.due(5, 0), 3u);
  EXPECT_EQ(p.next_due(0), 5);
}

// Bytes go out a burst at a time, each burst once its last byte is sent
// completely; fewer pending than a burst go out once the last of them is.
TEST(OutputPacer, WritesInBurstsOnceTheirLastByteIsSent) {
  const int64_t bt = byte_time_ns(9600);
  struct Case {
    size_t pending;
    int64_t at;  // byte times after the push
    size_t expected;
  } cases[] = {
      {20, 0, 0}, {20, 1, 0}, {20, 13, 0}, {20, 14, 14}, {20, 17, 17}, {20, 40, 20},
      {10, 9, 0}, {10, 10, 10}, {1, 0, 0},  {1, 1, 1},
  };
  // A burst is 14 bytes. It is a threshold and not a ceiling: with 20 pending, 13 byte times
  // release none, 14 release 14 and 17 release 17.
  for (const Case& c : cases) {
    OutputPacer p;
    p.push(std::string(c.pending, 'r'), 0);
    EXPECT_EQ(p.due_burst(c.at * bt, bt, kBurstBytes), c.expected) << c.pending << " pending, at " << c.at;
  }
}

TEST(OutputPacer, TheNextBurstIsDueWhenItsLastByteIsSent) {
  const int64_t bt = byte_time_ns(19200);
  OutputPacer p;
  EXPECT_EQ(p.next_burst(bt, kBurstBytes), std::nullopt);
  p.push(std::string(30, 'r'), 100);
  EXPECT_EQ(p.next_burst(bt, kBurstBytes), 100 + 14 * bt);
  p.consume(p.due_burst(100 + 14 * bt, bt, kBurstBytes), bt);
  EXPECT_EQ(p.pending().size(), 16u);
  // Counted on from the first push and not from consume(): 14 bytes are gone, and the next 14 end
  // at byte time 28.
  EXPECT_EQ(p.next_burst(bt, kBurstBytes), 100 + 28 * bt);
  p.consume(14, bt);
  EXPECT_EQ(p.next_burst(bt, kBurstBytes), 100 + 30 * bt) << "the last two: when the second is sent";
}

TEST(OutputPacer, WithoutPacingABurstIsEverythingAtOnce) {
  OutputPacer p;
  p.push(std::string(40, 'r'), 5);
  EXPECT_EQ(p.due_burst(5, 0, kBurstBytes), 40u);
  EXPECT_EQ(p.next_burst(0, kBurstBytes), 5);
}

}  // namespace
}  // namespace drivesim
