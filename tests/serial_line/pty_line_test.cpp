// The line on a real pseudo-terminal: receiving, transmitting and pacing,
// settings, modem lines, and a far end that hangs up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/pacer.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"
#include "settings_name.h"
#include "tests/support/pty_line_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::LineSettings;
using platform::PosixSerialPort;

using test_support::Outbox;
using test_support::PtyLineFixture;

std::string all_byte_values(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

class PtyLine : public PtyLineFixture {
 protected:
  std::unique_ptr<PosixSerialPort> open(LineSettings settings = {}) {
    platform::OpenResult r = PosixSerialPort::open(pty_->slave_path(), settings, lines_);
    EXPECT_NE(r.port, nullptr) << r.error;
    return std::unique_ptr<PosixSerialPort>(static_cast<PosixSerialPort*>(r.port.release()));
  }

  // A descriptor of our own on the slave, to look at its termios.
  int watch_slave() {
    watcher_ = ::open(pty_->slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(watcher_, 0);
    return watcher_;
  }
  void TearDown() override {
    if (watcher_ >= 0) ::close(watcher_);
  }

  int watcher_ = -1;
};

// --- receiving ---------------------------------------------------------------

TEST_F(PtyLine, ReceivesEveryByteValueInOrderAndWakesTheProgram) {
  auto port = open();
  port->set_receive_handler(into_received());
  const std::string sent = all_byte_values(8);
  write_far_end(sent);
  ASSERT_TRUE(received(sent.size()));
  EXPECT_EQ(received_, sent);
  EXPECT_TRUE(news_);
}

TEST_F(PtyLine, BytesWaitUntilAHandlerIsInstalled) {
  auto port = open();
  write_far_end("early");
  EXPECT_FALSE(serve_for(50ms));
  port->set_receive_handler(into_received());
  write_far_end(" late");
  ASSERT_TRUE(received(10));
  EXPECT_EQ(received_, "early late");
}

TEST_F(PtyLine, AReplacedHandlerGetsTheBytesThatFollow) {
  std::string first;
  auto port = open();
  port->set_receive_handler([&](uint8_t b) { first.push_back(static_cast<char>(b)); });
  write_far_end("one");
  ASSERT_TRUE(serve_until([&] { return first.size() >= 3; }));
  port->set_receive_handler(into_received());
  write_far_end("two");
  ASSERT_TRUE(received(3));
  EXPECT_EQ(first, "one");
  EXPECT_EQ(received_, "two");
}

TEST_F(PtyLine, AQuietLineHasNoNewsAndCostsNoService) {
  auto port = open();
  port->set_receive_handler(into_received());
  write_far_end("x");
  ASSERT_TRUE(received(1));
  const unsigned long before = port->stats().receive_services;
  EXPECT_FALSE(serve_for(100ms));
  EXPECT_EQ(port->stats().receive_services, before);
}

// Which of several lines had news, for the jobs that share the wait: only
// the one whose far end wrote; and a watcher told of each line that comes
// and goes.
TEST_F(PtyLine, TellsWhichLineHadNewsAndOfTheLinesThatComeAndGo) {
  struct Watcher : platform::LineNews::Watcher {
    void attached(platform::LineNews::Line line) override { attached_lines.push_back(line); }
    void detached(platform::LineNews::Line line) override { detached_lines.push_back(line); }
    std::vector<platform::LineNews::Line> attached_lines, detached_lines;
  } watcher;
  lines_.set_watcher(&watcher);
  platform::PseudoTerminal other;
  auto quiet = open();
  quiet->set_receive_handler(into_received());
  platform::OpenResult r = PosixSerialPort::open(other.slave_path(), {}, lines_);
  ASSERT_NE(r.port, nullptr) << r.error;
  std::string other_received;
  r.port->set_receive_handler([&](uint8_t b) { other_received.push_back(static_cast<char>(b)); });
  ASSERT_EQ(watcher.attached_lines.size(), 2u);
  const platform::LineNews::Line quiet_line = watcher.attached_lines[0], other_line = watcher.attached_lines[1];

  ASSERT_EQ(::write(other.master_fd(), "x", 1), 1);
  ASSERT_TRUE(serve_until([&] { return !other_received.empty(); }));
  EXPECT_TRUE(lines_.had_news(other_line));
  EXPECT_FALSE(lines_.had_news(quiet_line));
  EXPECT_FALSE(sleep_once(10ms));
  EXPECT_FALSE(lines_.had_news(other_line)) << "news is of the last sleep";

  write_far_end("y");
  ASSERT_TRUE(received(1));
  EXPECT_TRUE(lines_.had_news(quiet_line));
  EXPECT_FALSE(lines_.had_news(other_line));

  r.port->close();
  EXPECT_EQ(watcher.detached_lines, std::vector<platform::LineNews::Line>{other_line});
  lines_.set_watcher(nullptr);
  quiet->close();
  EXPECT_EQ(watcher.detached_lines.size(), 1u) << "told nothing once let go";
}

// --- transmitting ------------------------------------------------------------

TEST_F(PtyLine, TransmitsQueuedBytesInOrderAndThenIdles) {
  Outbox outbox;
  auto port = open({115200, 'n', 8, 1});
  port->set_transmit_source(&outbox);
  const std::string sent = all_byte_values(2);
  outbox.put(sent);
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(sent.size()));
  EXPECT_EQ(far_end_, sent);
  EXPECT_EQ(outbox.taken(), sent.size());
  EXPECT_FALSE(serve_for(10ms)) << "found empty, the transmitter is at rest";

  // At rest, it waits for the next kick, as the transmit interrupt stays off
  // until the program turns it on.
  outbox.put("abc");
  EXPECT_FALSE(serve_for(50ms));
  EXPECT_EQ(outbox.taken(), sent.size());
  EXPECT_EQ(unread_at_far_end(), 0);
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(sent.size() + 3));
  EXPECT_EQ(far_end_.substr(sent.size()), "abc");
}

// The program's buffer drains with the line: the transmitter takes a byte
// only once its frame is over and hands it to the kernel at once, a burst at
// a time, so that no byte taken is more than a burst ahead of the far end. A
// transmitter that emptied the buffer into the kernel would fail here. So
// would one that, served late (a loop busy elsewhere, a loaded machine),
// took everything it owed at once before putting any of it on the line.
class PtyLineServedLate : public PtyLine, public ::testing::WithParamInterface<int> {};

TEST_P(PtyLineServedLate, TakesNoMoreThanABurstAheadOfTheFarEnd) {
  const auto late = std::chrono::milliseconds(GetParam());
  const int kMostAhead = static_cast<int>(platform::burst_frames(platform::frame_time_ns(38400)));
  Outbox outbox;
  auto port = open({38400, 'n', 8, 1});
  std::vector<int> far_end_had;  // bytes at the far end when byte k was taken
  bool gave_up = false;
  outbox.on_take([&](unsigned k) {
    // The pty hands bytes over on a kernel worker: give it a moment to show
    // what was written (long enough for a loaded machine, the sanitizers'
    // runs among them). Were too much taken ahead, it never would.
    const auto give_up = std::chrono::steady_clock::now() + 3s;
    int there = static_cast<int>(far_end_.size()) + unread_at_far_end();
    while (!gave_up && there < static_cast<int>(k) - kMostAhead) {
      if (std::chrono::steady_clock::now() > give_up) {
        gave_up = true;
        break;
      }
      usleep(100);
      there = static_cast<int>(far_end_.size()) + unread_at_far_end();
    }
    far_end_had.push_back(there);
  });
  const std::string sent = all_byte_values(1).substr(0, 96);
  outbox.put(sent);
  port->set_transmit_source(&outbox);
  port->kick_transmitter();
  std::this_thread::sleep_for(late);
  ASSERT_TRUE(far_end_got(sent.size()));
  EXPECT_EQ(far_end_, sent);
  port->close();
  ASSERT_EQ(far_end_had.size(), sent.size());
  for (size_t k = 0; k < far_end_had.size(); ++k)
    EXPECT_GE(far_end_had[k], static_cast<int>(k) - kMostAhead) << "byte " << k;
  EXPECT_LE(port->stats().max_output_queue, 2);
}

// At once; later than a burst and the 96 bytes' own time (25 ms at 38400);
// as late as the transmitter still catches up.
INSTANTIATE_TEST_SUITE_P(Lateness, PtyLineServedLate, ::testing::Values(0, 30, 45));

// The transmitter hands on a burst of frames per service, not a byte: a
// wake costs more than everything else the line does.
TEST_F(PtyLine, HandsOnABurstOfFramesAtATime) {
  Outbox outbox;
  auto port = open({9600, 'n', 8, 1});
  port->set_transmit_source(&outbox);
  const std::string sent(200, 'b');
  outbox.put(sent);
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(sent.size()));
  EXPECT_EQ(far_end_, sent);
  EXPECT_LE(port->stats().transmit_bursts, sent.size() / 4);
}

// An order no longer than a burst reaches the far end whole, once its last
// frame is over, as from a UART: one hand-over.
TEST_F(PtyLine, AShortRunIsHandedOnWhole) {
  Outbox outbox;
  auto port = open({9600, 'n', 8, 1});
  port->set_transmit_source(&outbox);
  outbox.put("\x02" "1R0000\x03" "R");
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(9));
  EXPECT_EQ(port->stats().transmit_bursts, 1u);
  EXPECT_TRUE(news_) << "room made in the program's buffer is news for it";
}

// While the transmitter is due within a burst, bytes that come wait for its
// service: the program wakes once for both, not once for each.
TEST_F(PtyLine, BytesThatComeWhileSendingWaitForTheTransmittersService) {
  Outbox outbox;
  auto port = open({9600, 'n', 8, 1});
  port->set_receive_handler(into_received());
  port->set_transmit_source(&outbox);
  std::string answers;
  // The far end answers each byte as it is taken, in the service itself.
  outbox.on_take([&](unsigned k) {
    const std::string b(1, static_cast<char>('a' + k % 26));
    answers += b;
    ASSERT_EQ(::write(pty_->master_fd(), b.data(), 1), 1);
  });
  outbox.put(std::string(140, 'q'));
  port->kick_transmitter();
  int sleeps = 0;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (outbox.taken() < 140 && std::chrono::steady_clock::now() < give_up) {
    lines_.sleep({}, std::chrono::steady_clock::now() + 1s);
    ++sleeps;
  }
  ASSERT_EQ(outbox.taken(), 140u);
  EXPECT_LE(sleeps, static_cast<int>(port->stats().transmit_bursts) + 1);
  ASSERT_TRUE(received(answers.size()));
  EXPECT_EQ(received_, answers);
}

TEST_F(PtyLine, BothDirectionsAtOnce) {
  Outbox outbox;
  auto port = open({115200, 'n', 8, 1});
  port->set_receive_handler(into_received());
  port->set_transmit_source(&outbox);
  const std::string out = all_byte_values(1), in = all_byte_values(4);
  outbox.put(out);
  port->kick_transmitter();
  write_far_end(in);
  ASSERT_TRUE(far_end_got(out.size()));
  EXPECT_EQ(far_end_, out);
  ASSERT_TRUE(received(in.size()));
  EXPECT_EQ(received_, in);
}

// --- exclusive use -----------------------------------------------------------

TEST_F(PtyLine, ASecondOpenIsRefusedAndTheFirstLineGoesOn) {
  const int watcher = watch_slave();  // before the port is ours, which keeps later opens out
  auto port = open();
  port->set_receive_handler(into_received());
  const termios before = [&] {
    termios t{};
    tcgetattr(watcher, &t);
    return t;
  }();

  const platform::OpenResult second = PosixSerialPort::open(pty_->slave_path(), {19200, 'n', 8, 1}, lines_);
  EXPECT_EQ(second.port, nullptr);
  EXPECT_EQ(second.error, pty_->slave_path() + ": in use by another program");

  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  // The lock alone keeps others out: TIOCEXCL would stay on the pseudo-terminal
  // after a holder that was killed, refusing the line while nobody uses it.
  int exclusive = 1;
  ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  write_far_end("still");
  ASSERT_TRUE(received(5));
  EXPECT_EQ(received_, "still");
}

TEST_F(PtyLine, CloseGivesTheDeviceBack) {
  const int watcher = watch_slave();
  auto port = open();
  port->close();
  int exclusive = 1;
  ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  const platform::OpenResult again = PosixSerialPort::open(pty_->slave_path(), {}, lines_);
  EXPECT_NE(again.port, nullptr) << again.error;
}

// --- settings ----------------------------------------------------------------

TEST_F(PtyLine, OpensRawAndCloseRestoresTheDevicesSettings) {
  const int watcher = watch_slave();
  termios cooked{};
  ASSERT_EQ(tcgetattr(watcher, &cooked), 0);
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cfsetspeed(&cooked, B1200);
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(watcher, &cooked), 0);

  auto port = open({9600, 'n', 8, 1});
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_TRUE(t.c_cflag & CREAD);
  EXPECT_FALSE(t.c_iflag & (ICRNL | IXON | IXOFF));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));

  port->close();
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B1200);
  EXPECT_EQ(t.c_iflag, cooked.c_iflag);
  EXPECT_EQ(t.c_oflag, cooked.c_oflag);
  EXPECT_EQ(t.c_lflag, cooked.c_lflag);
  EXPECT_EQ(t.c_cflag, cooked.c_cflag);
}

TEST_F(PtyLine, ConfigureChangesTheSpeedWhileOpen) {
  const int watcher = watch_slave();
  auto port = open({9600, 'n', 8, 1});
  ASSERT_TRUE(port->configure({19200, 'n', 8, 1}));
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(port->settings().baud, 19200);
  Outbox outbox;
  port->set_transmit_source(&outbox);
  outbox.put("k");
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(1));
  EXPECT_EQ(far_end_, "k");
}

class RefusedConfigure : public PtyLine, public ::testing::WithParamInterface<LineSettings> {};

TEST_P(RefusedConfigure, LeavesTheLineAsItWas) {
  const int watcher = watch_slave();
  auto port = open({19200, 'n', 8, 1});
  EXPECT_FALSE(port->configure(GetParam()));
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
  const LineSettings s = port->settings();
  EXPECT_EQ(s.baud, 19200);
  EXPECT_EQ(s.parity, 'n');
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.stop_bits, 1);
  Outbox outbox;
  port->set_transmit_source(&outbox);
  outbox.put("z");
  port->kick_transmitter();
  ASSERT_TRUE(far_end_got(1));
  EXPECT_EQ(far_end_, "z");
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedConfigure,
                         ::testing::Values(LineSettings{14400, 'n', 8, 1}, LineSettings{19, 'n', 8, 1},
                                           LineSettings{9600, 'q', 8, 1}, LineSettings{9600, 'n', 9, 1},
                                           LineSettings{9600, 'n', 8, 3}),
                         SettingsName());

TEST_F(PtyLine, OpeningWithSettingsTheDeviceDropsIsRefused) {
  // A pseudo-terminal always keeps 8 data bits without parity.
  const int watcher = watch_slave();
  termios before{};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  const platform::OpenResult r = PosixSerialPort::open(pty_->slave_path(), {9600, 'e', 7, 1}, lines_);
  EXPECT_EQ(r.port, nullptr);
  EXPECT_EQ(r.error, pty_->slave_path() + ": the device does not take 9600 bit/s 7E1");
  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(PtyLine, NoLineErrorCountersOnAPseudoTerminal) {
  auto port = open();
  EXPECT_FALSE(port->take_line_errors().any());
}

// --- losing the device -------------------------------------------------------

TEST_F(PtyLine, AHungUpLineIsReportedOnceAndThenLeftAlone) {
  Outbox outbox;
  auto port = open();
  port->set_receive_handler(into_received());
  port->set_transmit_source(&outbox);
  write_far_end("last words");
  ASSERT_TRUE(received(10));
  EXPECT_FALSE(port->lost());

  pty_.reset();  // the far end closes: the slave is hung up for good

  news_ = false;
  ASSERT_TRUE(serve_until([&] { return port->lost(); }));
  EXPECT_TRUE(news_) << "the loss is news for the program";
  const std::string reason = port->lost_reason();
  EXPECT_EQ(reason.rfind(port->path() + ": ", 0), 0u) << reason;
  EXPECT_NE(reason.find("hung up"), std::string::npos) << reason;

  // No spinning on the dead descriptor, and no handler is called any more.
  const unsigned long services = port->stats().receive_services;
  outbox.put("ignored");
  port->kick_transmitter();
  EXPECT_FALSE(port->configure({19200, 'n', 8, 1}));
  EXPECT_FALSE(serve_for(100ms));
  EXPECT_EQ(port->stats().receive_services, services);
  EXPECT_EQ(outbox.taken(), 0u);
  EXPECT_EQ(received_, "last words");
  EXPECT_FALSE(port->take_line_errors().any());
  port->close();
  EXPECT_TRUE(port->lost());
}

TEST_F(PtyLine, LossIsSeenWithoutAReceiveHandler) {
  auto port = open();
  pty_.reset();
  EXPECT_TRUE(serve_until([&] { return port->lost(); }));
}

// --- closing -----------------------------------------------------------------

TEST_F(PtyLine, NoHandlerRunsAfterClose) {
  Outbox outbox;
  auto port = open({1200, 'n', 8, 1});
  outbox.put_forever();
  port->set_receive_handler(into_received());
  port->set_transmit_source(&outbox);
  port->kick_transmitter();
  write_far_end("before");
  ASSERT_TRUE(serve_until([&] { return received_.size() >= 6 && outbox.taken() >= 2; }));

  port->close();  // with the transmitter busy
  EXPECT_TRUE(lines_.empty()) << "the service has let it go";
  const unsigned taken = outbox.taken();
  write_far_end("after");
  EXPECT_FALSE(serve_for(50ms));
  EXPECT_EQ(outbox.taken(), taken);
  EXPECT_EQ(received_, "before");
  EXPECT_EQ(port->native_handle(), -1);

  port->close();  // again: nothing happens
  port->kick_transmitter();
  EXPECT_FALSE(port->configure({9600, 'n', 8, 1}));
  EXPECT_FALSE(port->take_line_errors().any());
  EXPECT_FALSE(serve_for(20ms));
  EXPECT_EQ(outbox.taken(), taken);
  port.reset();
}

}  // namespace
