// The transmitter's schedule that the serial line and drivesim share: frames
// at 10 bit times, handed on in bursts, an idle line starting afresh.
#include "platform/pacer.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A pacer started at `now`, as a transmitter just kicked.
Pacer started(int64_t frame, int64_t now) {
  Pacer p(frame);
  p.start(now);
  return p;
}

TEST(Pacer, FramesTakeTenBitTimesEach) {
  EXPECT_EQ(frame_time_ns(9600), 1041666);
  EXPECT_EQ(frame_time_ns(38400), 260416);
  EXPECT_EQ(frame_time_ns(9600, 11), 1145833) << "with a parity bit";
  EXPECT_EQ(frame_time_ns(0), 0);
}

// A burst is the same line time at every speed: 14 frames at 9600 bit/s.
TEST(Pacer, ABurstIsFourteenFramesAt9600AndAsLongAtOtherSpeeds) {
  struct Case {
    long baud;
    size_t frames;
  } cases[] = {{300, 1}, {1200, 2}, {9600, 14}, {19200, 28}, {38400, 56}, {115200, 168}};
  for (const Case& c : cases) EXPECT_EQ(burst_frames(frame_time_ns(c.baud)), c.frames) << c.baud;
  EXPECT_EQ(burst_frames(0), SIZE_MAX) << "unpaced: everything at once";
}

TEST(Pacer, LetsBytesOutOnceTheirFramesAreComplete) {
  const int64_t bt = frame_time_ns(9600);
  Pacer p = started(bt, 1000);
  EXPECT_EQ(p.due(1000, 10), 0u);
  EXPECT_EQ(p.next_burst(10), 1000 + 10 * bt) << "ten bytes are one burst: when the last is sent";
  EXPECT_EQ(p.due(1000 + 9 * bt, 10), 0u);
  EXPECT_EQ(p.due(1000 + 10 * bt, 10), 10u);
  p.sent(3);
  EXPECT_EQ(p.next_burst(7), 1000 + 10 * bt);
  EXPECT_EQ(p.due(1'000'000'000, 7), 7u) << "never more than wait";
}

TEST(Pacer, AnIdleLineStartsWhenBytesCome) {
  const int64_t bt = frame_time_ns(19200);
  Pacer p = started(bt, 0);
  ASSERT_EQ(p.due(bt, 1), 1u);
  p.sent(1);
  p.stop();
  EXPECT_EQ(p.next_burst(1), std::nullopt) << "at rest until started";
  EXPECT_EQ(p.due(50 * bt, 1), 0u);
  p.start(50 * bt);
  EXPECT_EQ(p.due(50 * bt, 1), 0u) << "no credit for the idle time";
  EXPECT_EQ(p.due(51 * bt, 1), 1u);
}

TEST(Pacer, AByteQueuedWhileTheLastFrameIsOnTheLineFollowsIt) {
  const int64_t bt = frame_time_ns(9600);
  Pacer p = started(bt, 0);
  p.sent(p.due(4 * bt, 4));  // four frames, ending at 4 bt
  p.stop();
  p.start(2 * bt);  // handed on late: the line is still busy with them
  EXPECT_EQ(p.next_burst(1), 5 * bt);
}

TEST(Pacer, StartingARunningTransmitterChangesNothing) {
  const int64_t bt = frame_time_ns(9600);
  Pacer p = started(bt, 0);
  p.start(7 * bt);
  EXPECT_EQ(p.next_burst(3), 3 * bt);
}

TEST(Pacer, WithoutPacingEverythingIsDue) {
  Pacer p = started(0, 5);
  EXPECT_EQ(p.due(5, 40), 40u);
  EXPECT_EQ(p.next_burst(40), 5);
}

// Bytes go out a burst at a time, each burst once its last byte is sent
// completely; fewer waiting than a burst go out once the last of them is.
TEST(Pacer, HandsOnInBurstsOnceTheirLastByteIsSent) {
  const int64_t bt = frame_time_ns(9600);
  struct Case {
    size_t waiting;
    int64_t at;  // frame times after the start
    size_t expected;
  } cases[] = {
      {20, 0, 0}, {20, 1, 0}, {20, 13, 0}, {20, 14, 14}, {20, 17, 17}, {20, 40, 20},
      {10, 9, 0}, {10, 10, 10}, {1, 0, 0},  {1, 1, 1},  {0, 5, 0},
  };
  for (const Case& c : cases) {
    Pacer p = started(bt, 0);
    EXPECT_EQ(p.due(c.at * bt, c.waiting), c.expected) << c.waiting << " waiting, at " << c.at;
  }
}

TEST(Pacer, TheNextBurstIsDueWhenItsLastByteIsSent) {
  const int64_t bt = frame_time_ns(19200);  // bursts of 28
  Pacer p(bt);
  EXPECT_EQ(p.next_burst(70), std::nullopt) << "not started";
  p.start(100);
  EXPECT_EQ(p.next_burst(0), std::nullopt) << "nothing waits";
  EXPECT_EQ(p.next_burst(70), 100 + 28 * bt);
  const size_t first = p.due(100 + 28 * bt, 70);
  EXPECT_EQ(first, 28u);
  p.sent(first);
  EXPECT_EQ(p.next_burst(42), 100 + 56 * bt);
  p.sent(28);
  EXPECT_EQ(p.next_burst(14), 100 + 70 * bt) << "the last fourteen: when the last is sent";
}

TEST(Pacer, ANewSpeedTimesTheFramesNotBegunYet) {
  const int64_t slow = frame_time_ns(9600), fast = frame_time_ns(19200);
  Pacer p = started(slow, 0);
  p.sent(p.due(14 * slow, 14));
  p.set_frame_ns(fast);
  EXPECT_EQ(p.next_burst(2), 14 * slow + 2 * fast);
}

TEST(Pacer, FarBehindItBeginsAfreshInsteadOfFloodingTheLine) {
  const int64_t bt = frame_time_ns(38400);
  {
    Pacer p = started(bt, 0);
    p.catch_up(40'000'000);  // 40 ms late: still owed
    EXPECT_EQ(p.due(40'000'000, 500), static_cast<size_t>(40'000'000 / bt));
  }
  {
    Pacer p = started(bt, 0);
    p.catch_up(60'000'000);
    EXPECT_EQ(p.due(60'000'000, 500), 0u);
    EXPECT_EQ(p.next_burst(500), 60'000'000 + 56 * bt);
  }
}

TEST(Pacer, AfterAStallWhatFollowsKeepsItsDistance) {
  const int64_t bt = frame_time_ns(9600);
  Pacer p = started(bt, 0);
  ASSERT_EQ(p.due(20 * bt, 30), 20u);
  p.delay(100 * bt);  // the device could take nothing for 100 frames
  EXPECT_EQ(p.due(110 * bt, 30), 0u) << "no frames owed for the stall";
  EXPECT_EQ(p.due(120 * bt, 30), 20u) << "the burst that was due when it began";
  EXPECT_EQ(p.next_burst(30), 114 * bt);
}

}  // namespace
}  // namespace platform
