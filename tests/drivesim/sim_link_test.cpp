// The in-process line of the whole-program tests: a program's port on one
// end, the simulated drive on the other, bytes at the line rate of the
// manual tick clock.
#include "tests/support/sim_link.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/drivesim/line_helpers.h"

namespace testsupport {
namespace {

using drivesim_test::bytes;
using drivesim_test::frame;
using drivesim_test::hex_bytes;

// The program's output buffer as the line's transmitter sees it.
struct Outbox : platform::TransmitSource {
  // Inside Outbox this member hides the bytes() helper brought in above.
  std::deque<uint8_t> bytes;
  size_t waiting() const override { return bytes.size(); }
  // front() on an empty deque is undefined, so a caller must see waiting() above zero first.
  uint8_t take() override {
    const uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
};

class SimLinkTest : public ::testing::Test {
 protected:
  // Sets the clock before the link is built on it. A second call replaces the link while an old
  // port may still be open.
  void make(drivesim::DriveOptions o = {}, int32_t start_tick = 0) {
    clock.set(start_tick);
    link = std::make_unique<SimLink>(clock, std::move(o));
  }

  platform::OpenResult open_port(long baud = 9600) {
    platform::LineSettings s;
    s.baud = baud;
    return link->opener()("/dev/ttyS0", s);
  }

  // ASSERT_TRUE leaves only this helper, not the test. The handler and source belong to the port,
  // so each newly opened one is wired up again.
  void open(long baud = 9600) {
    auto r = open_port(baud);
    ASSERT_TRUE(r.port) << r.error;
    port = std::move(r.port);
    port->set_receive_handler([this](uint8_t b) { received.push_back(static_cast<char>(b)); });
    port->set_transmit_source(&tx);
  }

  // Only queues the bytes and kicks; nothing moves until the clock advances and the link is
  // pumped.
  void transmit(const std::string& s) {
    for (char c : s) tx.bytes.push_back(static_cast<uint8_t>(c));
    port->kick_transmitter();
  }

  // Pumps once per tick and reports whether any pump had news; |= does not short-circuit, so no
  // tick is skipped.
  bool run_ticks(int n) {
    bool woke = false;
    for (int i = 0; i < n; ++i) {
      clock.advance();
      woke |= link->pump();
    }
    return woke;
  }

  // Members are destroyed in reverse order: the port before the link, the link before the clock it
  // was built on.
  platform::ManualTickClock clock;
  std::unique_ptr<SimLink> link;
  std::unique_ptr<platform::SerialPort> port;
  Outbox tx;
  std::string received;
};

// The last byte is the XOR of the nine before it. The answer differs in one data byte, 0x33 for
// 0x30, which turns the final 0x52 into 0x51.
const std::string kReadParam0 = bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x52});
const std::string kAnswerParam0 = bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x33, 0x03, 0x51});

TEST_F(SimLinkTest, CarriesAnOrderAndItsAnswer) {
  make();
  open();
  transmit(kReadParam0);
  EXPECT_FALSE(link->pump()) << "no time has passed";
  EXPECT_EQ(received, "");
  // Ten bytes take about 10.4 ms at 9600 bit/s, so order and answer both fit in one tick.
  EXPECT_TRUE(run_ticks(1));
  EXPECT_EQ(hex_bytes(received), hex_bytes(kAnswerParam0));
  EXPECT_EQ(link->sent_by_program(), kReadParam0);
  EXPECT_EQ(link->sent_by_drive(), kAnswerParam0);
  EXPECT_FALSE(run_ticks(3));
}

TEST_F(SimLinkTest, MovesBytesAtTheLineRate) {
  for (long baud : {9600L, 19200L}) {
    make();
    open(baud);
    // Unsent bytes stay in tx between rounds, and the second needs them: ten ticks at 19200 carry
    // about 1054 bytes, more than the 1000 queued here, but some 470 are left from the first.
    transmit(std::string(1000, 'x'));
    run_ticks(1);
    // One tick is 54.9 ms: 52.7 byte times at 9600 bit/s.
    const double per_tick = baud / 10.0 * 65536 / 1193182;
    EXPECT_GE(link->sent_by_program().size(), static_cast<size_t>(per_tick)) << baud;
    EXPECT_LE(link->sent_by_program().size(), static_cast<size_t>(per_tick) + 1) << baud;
    run_ticks(9);
    EXPECT_GE(link->sent_by_program().size(), static_cast<size_t>(10 * per_tick)) << baud;
    EXPECT_LE(link->sent_by_program().size(), static_cast<size_t>(10 * per_tick) + 1) << baud;
  }
}

TEST_F(SimLinkTest, AnswersQueueBehindEachOtherAtTheLineRate) {
  make();
  open();
  for (int i = 0; i < 16; ++i) transmit(kReadParam0);
  run_ticks(1);
  // 160 bytes each way cannot pass in one tick.
  EXPECT_LT(received.size(), 60u);
  // Six ticks hold about 316 byte times, ample for 160 bytes that start one order late.
  run_ticks(5);
  EXPECT_EQ(received.size(), 160u);
}

TEST_F(SimLinkTest, RawBytesWithoutEnvelopeReachTheDrive) {
  make();
  open();
  transmit(frame("1CH") + "MR");
  run_ticks(1);
  EXPECT_EQ(link->sent_by_program(), frame("1CH") + "MR");
  EXPECT_EQ(hex_bytes(received), "06");
  EXPECT_TRUE(link->drive().in_monitor());
}

// As from a UART: a byte leaves the program's buffer once its frame is over,
// and the buffer drains at the line rate, never ahead of it.
TEST_F(SimLinkTest, TheProgramsBufferDrainsAsTheFramesEnd) {
  make();
  open();
  transmit(std::string(200, 'x'));
  EXPECT_FALSE(link->pump());
  EXPECT_EQ(tx.waiting(), 200u) << "no frame is over yet";
  EXPECT_TRUE(run_ticks(1)) << "room made is news for the program";
  // The byte whose frame is under way still counts as waiting: 200 - 52 = 148.
  EXPECT_EQ(tx.waiting(), 200u - link->sent_by_program().size());
  EXPECT_EQ(link->sent_by_program().size(), 52u) << "52.7 frames a tick at 9600 bit/s";
}

TEST_F(SimLinkTest, TheTransmitterStopsWhenTheSourceRunsDry) {
  make();
  open();
  transmit(frame("1R5"));
  run_ticks(2);
  tx.bytes.push_back(0);  // left in the source without a kick: not sent
  run_ticks(2);
  EXPECT_EQ(link->sent_by_program(), frame("1R5"));
  // Without this the next kick would send the stray zero ahead of the second order.
  tx.bytes.clear();
  transmit(frame("1R0"));
  run_ticks(2);
  EXPECT_EQ(link->sent_by_program(), frame("1R5") + frame("1R0"));
  EXPECT_EQ(received.size(), 20u);
}

TEST_F(SimLinkTest, OpensClosesAndReopens) {
  make();
  open();
  auto second = open_port();
  EXPECT_FALSE(second.port);
  EXPECT_NE(second.error.find("busy"), std::string::npos) << second.error;

  transmit(kReadParam0);
  port->close();
  run_ticks(2);
  EXPECT_EQ(received, "") << "a closed port hears nothing";
  port.reset();
  // Anything left over would go out ahead of the next order and spoil the exact comparison below.
  tx.bytes.clear();

  open();
  transmit(kReadParam0);
  run_ticks(1);
  EXPECT_EQ(received, kAnswerParam0);
  port.reset();  // the destructor closes
  EXPECT_TRUE(open_port().port);
}

TEST_F(SimLinkTest, AConfiguredSpeedReachesTheDrive) {
  drivesim::DriveOptions o;
  o.baud = 9600;
  make(o);
  open(19200);
  EXPECT_EQ(link->drive().line_speed(), 19200);
  transmit(kReadParam0);
  run_ticks(2);
  EXPECT_EQ(received.size(), kReadParam0.size()) << "the drive cannot read 19200 bit/s and sends garbage back";
  EXPECT_TRUE(drivesim_test::only_garbage(received)) << hex_bytes(received);
  received.clear();
  platform::LineSettings s;
  EXPECT_TRUE(port->configure(s));
  transmit(kReadParam0);
  run_ticks(2);
  EXPECT_EQ(received, kAnswerParam0);
  s.baud = 0;
  EXPECT_FALSE(port->configure(s));
  // Back to a valid speed, so that the data bits alone cause the second refusal.
  s.baud = 9600;
  s.data_bits = 9;
  EXPECT_FALSE(port->configure(s));
}

TEST_F(SimLinkTest, AHangUpLosesTheLineUntilTheDriveComesBack) {
  drivesim::DriveOptions o;
  o.faults.hangup_after_us = 1'000'000;
  o.faults.hangup_for_us = 1'000'000;
  make(o);
  open();
  EXPECT_FALSE(port->lost());
  // Holds the last tick's result only, the tick of the loss. One second is 18.2 ticks, so the
  // bound of 30 only ends a failing run.
  bool woke = false;
  while (!port->lost() && clock.now() < 30) woke = run_ticks(1);
  EXPECT_TRUE(port->lost());
  EXPECT_TRUE(woke) << "the loss wakes the program";
  EXPECT_FALSE(port->lost_reason().empty());
  EXPECT_FALSE(open_port().port) << "the old port is still open";
  port.reset();
  EXPECT_FALSE(open_port().port) << "no device while hung up";
  // Twenty ticks are about 1.1 s, just past the one-second hang-up.
  run_ticks(20);
  open();
  transmit(kReadParam0);
  run_ticks(1);
  EXPECT_EQ(received, kAnswerParam0);
}

TEST_F(SimLinkTest, KeepsWorkingAcrossTheTickCounterWrap) {
  // The largest int32_t: the first tick wraps the counter to negative, so elapsed time must
  // survive the wrap.
  make({}, 0x7FFFFFFF);
  open();
  for (int i = 0; i < 4; ++i) {
    transmit(kReadParam0);
    run_ticks(1);
  }
  EXPECT_LT(clock.now(), 0);
  EXPECT_EQ(received, kAnswerParam0 + kAnswerParam0 + kAnswerParam0 + kAnswerParam0);
}

TEST_F(SimLinkTest, APortOutlivingTheLineGoesQuiet) {
  make();
  open();
  // The kick, configure() and the port's destructor all run after the link is gone.
  link.reset();
  transmit(kReadParam0);
  EXPECT_FALSE(port->configure(platform::LineSettings{}));
  port.reset();
}

}  // namespace
}  // namespace testsupport
