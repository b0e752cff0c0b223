// The monitor link: the 512-byte ring and its indexes, new_tel, the waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "flashprog/frames.h"
#include "flashprog/monitor_link.h"
#include "tests/flashprog/fake_monitor.h"
#include "tests/support/test_host.h"

namespace flashprog {
namespace {

// Drives MonitorLink against a FakeMonitor on a scripted host. Bytes enter the ring either
// straight through com1_int or from monitor.queue, which needs a host wait to run on_pump;
// get_car, look-ahead and the two pointers then show what the ring holds. The fixture opens the
// line in its constructor, so its tests start with an empty ring and both pointers at 0. The
// refused open has a test of its own, since there the opener must fail from the start.
struct LinkTest : testing::Test {
  LinkTest() : h{host.console, host, host.clock, host, host, monitor.opener()}, link(h) {
    host.on_pump = [this] { return monitor.pump(); };
    // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor does
    // not allow.
    EXPECT_EQ(link.inicom("/dev/ttyS0", 9600), "");
  }
  testsupport::TestHost host;
  // The monitor must stand above h, whose initializer calls monitor.opener().
  tarntest::FakeMonitor monitor;
  platform::Host h;
  MonitorLink link;
};

// The pointers name the element last written and the one last taken, so from 0 the first byte goes
// to element 1. get_car(1) looks at the next byte and leaves the out pointer alone; get_car(0)
// takes it. Both give 0 on an empty ring, where the out pointer stays put.
TEST_F(LinkTest, FirstByteLandsInElementOne) {
  EXPECT_EQ(link.get_car(1), 0);
  link.com1_int('A');
  EXPECT_EQ(link.in_pointer(), 1);
  EXPECT_EQ(link.get_car(1), 'A');
  EXPECT_EQ(link.out_pointer(), 0);
  EXPECT_EQ(link.get_car(0), 'A');
  EXPECT_EQ(link.out_pointer(), 1);
  EXPECT_EQ(link.get_car(0), 0);
  EXPECT_EQ(link.out_pointer(), 1);
}

TEST_F(LinkTest, FiveHundredElevenBytesReadBackInOrder) {
  // The values run from 1 to 200 and leave out 0, which get_car gives for an empty ring, so a
  // missing byte cannot pass for a real one.
  for (int i = 0; i < 511; ++i) link.com1_int(static_cast<uint8_t>(i % 200 + 1));
  EXPECT_EQ(link.in_pointer(), 511);
  EXPECT_EQ(link.unread(), 511);
  for (int i = 0; i < 511; ++i) ASSERT_EQ(link.get_car(0), i % 200 + 1) << i;
  EXPECT_EQ(link.out_pointer(), 511);
  EXPECT_FALSE(link.byte_waiting());
}

TEST_F(LinkTest, TheFiveHundredTwelfthByteMakesTheRingLookEmpty) {
  // Byte 511 brings the in pointer to 511 and byte 512 wraps it to 0, where the out pointer still
  // stands. Equal pointers mean empty, so all 512 bytes are lost to the reader; 511 is the most
  // the ring can hold.
  for (int i = 0; i < 512; ++i) link.com1_int('x');
  EXPECT_EQ(link.in_pointer(), 0);
  EXPECT_EQ(link.out_pointer(), 0);
  EXPECT_EQ(link.get_car(1), 0);
  EXPECT_FALSE(link.byte_waiting());
}

TEST_F(LinkTest, IndexesWrapAroundTheEnd) {
  for (int i = 0; i < 511; ++i) link.com1_int('a');
  // Drops the unread bytes but leaves the in pointer at 511, so 'b' goes to element 0 and 'c' to
  // element 1. A reset to 0 would have ended at 2.
  link.leer_int_puffer();
  link.com1_int('b');
  link.com1_int('c');
  EXPECT_EQ(link.in_pointer(), 1);
  EXPECT_EQ(link.get_car(0), 'b');
  EXPECT_EQ(link.out_pointer(), 0);
  EXPECT_EQ(link.get_car(0), 'c');
}

TEST_F(LinkTest, EtxRaisesNewTelWhereverItStands) {
  link.com1_int('1');
  EXPECT_FALSE(link.new_tel());
  link.com1_int(0x03);
  link.com1_int('2');
  // The flag outlives the bytes that follow the ETX, as a checksum does in a real frame; emptying
  // the ring clears it.
  EXPECT_TRUE(link.new_tel());
  link.leer_int_puffer();
  EXPECT_FALSE(link.new_tel());
  EXPECT_FALSE(link.byte_waiting());
}

TEST_F(LinkTest, InicomEmptiesTheRingAndResetsBothIndexes) {
  for (int i = 0; i < 5; ++i) link.com1_int('z');
  link.get_car(0);
  EXPECT_EQ(link.inicom("/dev/ttyS1", 19200), "");
  EXPECT_EQ(link.in_pointer(), 0);
  EXPECT_EQ(link.out_pointer(), 0);
  EXPECT_EQ(monitor.opens, 2);
  EXPECT_EQ(monitor.last_baud, 19200);
  EXPECT_EQ(monitor.opened_paths.back(), "/dev/ttyS1");
}

TEST_F(LinkTest, ReceivedBytesOfTheLineReachTheRing) {
  monitor.queue("\x02" "1V0501\x03");
  host.wait(std::nullopt);
  EXPECT_EQ(link.unread(), 8);
  EXPECT_TRUE(link.new_tel());
}

TEST_F(LinkTest, SentBytesGoOnTheLine) {
  link.send(kMonitorRequest);
  EXPECT_EQ(monitor.raw, "MR") << "sent by the time send returns";
}

TEST_F(LinkTest, WaitReceiveEndedByAKey) {
  host.press('x');
  int error_flag = 0;
  EXPECT_EQ(link.wait_receive(error_flag), 1);
  EXPECT_EQ(error_flag, USERBREAK);
  EXPECT_EQ(host.keys_left(), 0u);
}

TEST_F(LinkTest, WaitReceiveEndedByAByte) {
  monitor.queue("\x06");
  int error_flag = 0;
  link.wait_receive(error_flag);
  EXPECT_EQ(error_flag, 0);
  EXPECT_EQ(link.get_car(1), 0x06) << "the byte stays for the reader";
}

TEST_F(LinkTest, WaitReceiveWithAByteWaitingTakesAWaitingKeyAllTheSame) {
  // The waiting byte decides the result, so error_flag stays 0, yet the key is gone afterwards: a
  // key typed ahead of a reply does not reach the next reader.
  link.com1_int(0x06);
  host.press('x');
  int error_flag = 0;
  link.wait_receive(error_flag);
  EXPECT_EQ(error_flag, 0);
  EXPECT_EQ(host.keys_left(), 0u);
  EXPECT_EQ(link.get_car(1), 0x06);
}

TEST_F(LinkTest, WaitReceiveSleepsUntilAKeyComes) {
  host.press('k', 40);
  int error_flag = 0;
  link.wait_receive(error_flag);
  EXPECT_EQ(error_flag, USERBREAK);
  EXPECT_EQ(host.clock.now(), 40);
  EXPECT_GT(host.presents(), 0u) << "the screen is shown before sleeping";
}

TEST_F(LinkTest, WaitReceiveWithNothingToComeSleepsForever) {
  int error_flag = 0;
  // With no key and no byte scripted nothing could end the sleep; the test host throws HostIdle in
  // place of hanging.
  EXPECT_THROW(link.wait_receive(error_flag), testsupport::HostIdle);
}

TEST_F(LinkTest, GetKeyTakesAWaitingKeyWithoutWaiting) {
  EXPECT_EQ(link.get_key(), 0);
  host.press('q');
  EXPECT_EQ(link.get_key(), 'q');
  // A function key is taken but also comes back as 0, so a 0 from get_key does not prove that no
  // key was waiting.
  host.press(platform::key::kF1);
  EXPECT_EQ(link.get_key(), 0);
  EXPECT_EQ(host.keys_left(), 0u);
}

// The receive side runs in the program's waits, between reads: runs of
// every length, never so many that the ring laps its reader.
TEST_F(LinkTest, BytesReceivedBetweenReadsArriveInOrder) {
  constexpr int kBytes = 20000;
  int arrived = 0, got = 0, wrong_at = -1;
  for (unsigned service = 0; got < kBytes; ++service) {
    // Takes the smallest of the bytes still to come, the room up to 400 unread and a varying
    // length of 1, 38, 75 and so on up to 300. The cap of 400 stays below the 511 the ring can
    // hold.
    const int run = std::min({kBytes - arrived, 400 - link.unread(), 1 + static_cast<int>(service * 37 % 300)});
    for (int i = 0; i < run; ++i, ++arrived) link.com1_int(static_cast<uint8_t>(arrived % 251 + 1));
    // Reads only half of the backlog plus one, so bytes are left over and the two pointers wrap at
    // different times.
    for (int reads = link.unread() / 2 + 1; reads > 0 && link.byte_waiting(); --reads, ++got)
      if (link.get_car(0) != got % 251 + 1 && wrong_at < 0) wrong_at = got;
  }
  EXPECT_EQ(wrong_at, -1) << "bytes out of order";
}

// A frame longer than the output queue: each byte waits for room, the line
// serviced meanwhile, and all of it has left when send returns.
TEST_F(LinkTest, AFrameLongerThanTheQueueLeavesWholeAndInOrder) {
  std::vector<uint8_t> frame(265);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>('A' + i % 26);
  link.send(frame);
  EXPECT_EQ(monitor.raw, std::string(frame.begin(), frame.end()));
}

TEST(MonitorLinkOpen, RefusedLineSaysWhy) {
  testsupport::TestHost host;
  tarntest::FakeMonitor monitor;
  // Must be set before inicom, which is where the line is opened.
  monitor.refuse_open = true;
  platform::Host h{host.console, host, host.clock, host, host, monitor.opener()};
  MonitorLink link(h);
  std::string error = link.inicom("/dev/ttyS7", 9600);
  EXPECT_NE(error.find("/dev/ttyS7"), std::string::npos);
  EXPECT_FALSE(link.is_open());
  const uint8_t x[] = {'x'};
  link.send(x);  // goes nowhere, harms nothing
  EXPECT_EQ(monitor.raw, "");
}

}  // namespace
}  // namespace flashprog
