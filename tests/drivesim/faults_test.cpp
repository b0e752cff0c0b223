// Injected faults: deterministic, and each doing what it says.
#include <gtest/gtest.h>

#include "drivesim/faults.h"
#include "tests/drivesim/drive_fixture.h"

namespace drivesim_test {
namespace {

class Faults : public DriveTest {
 protected:
  // Builds a new drive, so the sequence of random faults starts over. The clock is left as it is,
  // and a test that needs identical timing must set now_us_ back itself.
  void with(const drivesim::FaultOptions& f, std::vector<int> axes = {1}) {
    auto o = quick(std::move(axes));
    o.faults = f;
    make(o);
  }
  // Reads parameter 0 `n` times and counts the answers that came.
  std::vector<std::string> read_many(int n, int64_t gap_ms = 10) {
    std::vector<std::string> answers;
    for (int i = 0; i < n; ++i) {
      std::string a = read_param(1, 0);
      // Joins what comes at once with what becomes due in the gap, so each read yields one entry
      // and a lost reply is an empty string.
      a += wait_ms(gap_ms);
      answers.push_back(a);
    }
    return answers;
  }
};

TEST_F(Faults, DroppedRepliesNeverCome) {
  drivesim::FaultOptions f;
  f.drop_rate = 1;
  with(f);
  for (const auto& a : read_many(20)) EXPECT_EQ(a, "");
  f.drop_rate = 0.5;
  with(f);
  int answered = 0;
  for (const auto& a : read_many(200)) answered += !a.empty();
  // About 100 of 200 replies are expected at a rate of 0.5; the wide band tolerates the scatter of
  // whatever seed is used.
  EXPECT_GT(answered, 60);
  EXPECT_LT(answered, 140);
}

TEST_F(Faults, CorruptedRepliesHaveOneBitFlippedPerHitByte) {
  drivesim::FaultOptions f;
  f.corrupt_rate = 1;
  with(f);
  const std::string good = bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x33, 0x03, 0x51});
  std::string got = read_param(1, 0);
  ASSERT_EQ(got.size(), good.size());
  // The XOR of received and expected byte leaves the flipped bits set, and exactly one must remain
  // in each.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(__builtin_popcount(static_cast<uint8_t>(got[i] ^ good[i])), 1) << i;
}

TEST_F(Faults, LateRepliesComeAfterTheDelayAndKeepTheirOrder) {
  drivesim::FaultOptions f;
  f.late_rate = 1;
  f.late_by_us = 200000;
  with(f);
  EXPECT_EQ(read_param(1, 0), "");
  EXPECT_EQ(read_param(1, 5), "");
  EXPECT_EQ(wait_ms(199), "");
  std::string both = wait_ms(1);
  ASSERT_EQ(both.size(), 20u);
  // Each answer has ten bytes with its parameter character at index 3, so indexes 3 and 13 show
  // that the first order is answered first.
  EXPECT_EQ(both[3], '0');
  EXPECT_EQ(both[13], '5');
}

TEST_F(Faults, RefusesEveryNthGoodBlock) {
  drivesim::FaultOptions f;
  f.nak_every = 3;
  with(f);
  // Blocks are taken only by the monitor, which is reached by a reset and then "MR" within the
  // boot window.
  send(frame("1CH"));
  ASSERT_EQ(send("MR"), "\x06");
  std::string body = "1F0000" + std::string(256, '0');
  std::string replies;
  for (int i = 0; i < 6; ++i) replies += send(frame(body));
  EXPECT_EQ(hex_bytes(replies), "06 06 15 06 06 15");
}

TEST_F(Faults, TheSameSeedGivesTheSameFaults) {
  drivesim::FaultOptions f;
  f.drop_rate = 0.3;
  f.corrupt_rate = 0.05;
  f.seed = 7;
  with(f);
  auto first = read_many(50);
  now_us_ = 0;
  with(f);
  EXPECT_EQ(read_many(50), first);
  f.seed = 8;
  now_us_ = 0;
  with(f);
  EXPECT_NE(read_many(50), first);
}

TEST_F(Faults, HangsUpAndComesBack) {
  drivesim::FaultOptions f;
  f.hangup_after_us = 1'000'000;
  f.hangup_for_us = 2'000'000;
  with(f);
  EXPECT_FALSE(drive().hung_up());
  EXPECT_EQ(drive().next_deadline(), 1'000'000);
  // An answer on its way when the line goes is lost with it.
  auto o = quick();
  o.faults = f;
  o.latency_us = 5000;
  make(o);
  // The read goes out at 998 ms and its answer is due at 1003 ms, but the line drops at 1000 ms.
  // Two seconds later, at 3000 ms, it returns.
  now_us_ = 998'000;
  EXPECT_EQ(read_param(1, 0), "");
  EXPECT_EQ(wait_ms(2), "");
  EXPECT_TRUE(drive().hung_up());
  EXPECT_EQ(wait_ms(10), "");
  EXPECT_EQ(read_param(1, 0), "");
  EXPECT_EQ(wait_ms(10), "") << "nothing is heard while hung up";
  EXPECT_EQ(drive().next_deadline(), 3'000'000);
  now_us_ = 3'000'000;
  drive().advance(now_us_);
  EXPECT_FALSE(drive().hung_up());
  EXPECT_EQ(read_param(1, 0), "");
  EXPECT_EQ(value_of_answer(wait_ms(5)), 3);
}

TEST_F(Faults, HangsUpForGoodWithoutAComeback) {
  // The hang-up duration keeps its default here, which means no return, so no deadline is left to
  // wait for.
  drivesim::FaultOptions f;
  f.hangup_after_us = 0;
  with(f);
  EXPECT_TRUE(drive().hung_up());
  wait_ms(100000);
  EXPECT_TRUE(drive().hung_up());
  EXPECT_EQ(drive().next_deadline(), std::nullopt);
}

TEST(FaultInjector, GarbledBytesAreNeverControlBytesNorAscii) {
  drivesim::FaultInjector faults{drivesim::FaultOptions{}};
  // Results from 0x80 up cannot be mistaken for STX, ETX, ACK, NAK or a hex digit.
  for (int b = 0; b < 256; ++b) EXPECT_GE(faults.garble(static_cast<uint8_t>(b)), 0x80);
}

}  // namespace
}  // namespace drivesim_test
