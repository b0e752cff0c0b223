// The line on a real pseudo-terminal: the test plays the far end on the master.
// Waits have generous limits so that a fault fails instead of hanging; no
// assertion depends on how long anything took.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_serial_port.h"
#include "platform/pty.h"
#include "platform/wakeup.h"
#include "settings_name.h"

namespace {

using namespace std::chrono_literals;
using platform::LineSettings;
using platform::PosixSerialPort;

constexpr auto kPatience = 5s;  // only reached when something is broken

// What the receive handler was given, for the test thread to look at.
class Received {
 public:
  platform::SerialPort::ReceiveHandler handler() {
    return [this](uint8_t b) {
      std::lock_guard lock(mutex_);
      bytes_.push_back(static_cast<char>(b));
      cv_.notify_all();
    };
  }
  bool wait_for(size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return bytes_.size() >= n; });
  }
  std::string bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::string bytes_;
};

// A program's output buffer as the transmitter sees it: it counts how often it
// was asked, and says when it was found empty.
class Outbox {
 public:
  platform::SerialPort::TransmitSource source() {
    return [this]() -> std::optional<uint8_t> {
      std::lock_guard lock(mutex_);
      ++asked_;
      if (on_ask_) on_ask_(asked_ - 1);
      cv_.notify_all();
      if (queue_.empty()) {
        ++found_empty_;
        cv_.notify_all();
        return std::nullopt;
      }
      const uint8_t b = queue_.front();
      queue_.pop_front();
      return b;
    };
  }
  void put(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  }
  void put_forever() {
    std::lock_guard lock(mutex_);
    queue_.assign(1, 'x');
    on_ask_ = [this](unsigned) { queue_.push_back('x'); };
  }
  void on_ask(std::function<void(unsigned)> f) {
    std::lock_guard lock(mutex_);
    on_ask_ = std::move(f);
  }
  bool wait_found_empty(unsigned times) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return found_empty_ >= times; });
  }
  bool wait_asked(unsigned times) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return asked_ >= times; });
  }
  unsigned asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<uint8_t> queue_;
  std::function<void(unsigned)> on_ask_;
  unsigned asked_ = 0, found_empty_ = 0;
};

std::string all_byte_values(int rounds) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override { pty_ = std::make_unique<platform::PseudoTerminal>(); }

  std::unique_ptr<PosixSerialPort> open(LineSettings settings = {}) {
    platform::OpenResult r = PosixSerialPort::open(pty_->slave_path(), settings, &wakeup_);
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

  void write_far_end(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(pty_->master_fd(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd p{pty_->master_fd(), POLLOUT, 0};
        ASSERT_GT(poll(&p, 1, 1000), 0);
      }
    }
  }

  // What reached the far end, until `n` bytes came (or patience ran out).
  std::string read_far_end(size_t n) {
    std::string got;
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (got.size() < n && std::chrono::steady_clock::now() < give_up) {
      pollfd p{pty_->master_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t r = ::read(pty_->master_fd(), buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

  int unread_at_far_end() const {
    int n = 0;
    ioctl(pty_->master_fd(), FIONREAD, &n);
    return n;
  }

  // As a program would: sleep on the wake-up until the port says it is lost.
  bool woken_by_loss(const PosixSerialPort& port) {
    while (!port.lost()) {
      if (!wakeup_signalled(5000)) return false;
      wakeup_.drain();
    }
    return true;
  }

  bool wakeup_signalled(int timeout_ms) {
    pollfd p{wakeup_.fd(), POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 1;
  }

  platform::Wakeup wakeup_;
  std::unique_ptr<platform::PseudoTerminal> pty_;
  int watcher_ = -1;
};

// --- receiving ---------------------------------------------------------------

TEST_F(PtyLine, ReceivesEveryByteValueInOrderAndWakesTheProgram) {
  Received received;
  auto port = open();
  port->set_receive_handler(received.handler());
  const std::string sent = all_byte_values(8);
  write_far_end(sent);
  ASSERT_TRUE(received.wait_for(sent.size()));
  EXPECT_EQ(received.bytes(), sent);
  EXPECT_TRUE(wakeup_signalled(0));
}

TEST_F(PtyLine, BytesWaitUntilAHandlerIsInstalled) {
  Received received;
  auto port = open();
  write_far_end("early");
  port->set_receive_handler(received.handler());
  write_far_end(" late");
  ASSERT_TRUE(received.wait_for(10));
  EXPECT_EQ(received.bytes(), "early late");
}

TEST_F(PtyLine, AReplacedHandlerGetsTheBytesThatFollow) {
  Received first, second;
  auto port = open();
  port->set_receive_handler(first.handler());
  write_far_end("one");
  ASSERT_TRUE(first.wait_for(3));
  port->set_receive_handler(second.handler());
  write_far_end("two");
  ASSERT_TRUE(second.wait_for(3));
  EXPECT_EQ(first.bytes(), "one");
  EXPECT_EQ(second.bytes(), "two");
}

TEST_F(PtyLine, SleepsWhileTheLineIsQuiet) {
  Received received;
  auto port = open();
  port->set_receive_handler(received.handler());
  write_far_end("x");
  ASSERT_TRUE(received.wait_for(1));
  const unsigned long before = port->stats().receive_wakeups;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(port->stats().receive_wakeups, before);
}

// --- transmitting ------------------------------------------------------------

TEST_F(PtyLine, TransmitsQueuedBytesInOrderAndThenIdles) {
  Outbox outbox;
  auto port = open({115200, 'n', 8, 1});
  port->set_transmit_source(outbox.source());
  const std::string sent = all_byte_values(2);
  outbox.put(sent);
  port->kick_transmitter();
  EXPECT_EQ(read_far_end(sent.size()), sent);
  ASSERT_TRUE(outbox.wait_found_empty(1));
  EXPECT_EQ(outbox.asked(), sent.size() + 1);

  // Found empty, the transmitter waits for the next kick, as the transmit
  // interrupt stays off until the program turns it on.
  outbox.put("abc");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(outbox.asked(), sent.size() + 1);
  EXPECT_EQ(unread_at_far_end(), 0);
  port->kick_transmitter();
  EXPECT_EQ(read_far_end(3), "abc");
}

// The program's buffer drains with the line: the transmitter hands the kernel
// a burst of a few bytes at a time (at most 8) and takes a byte from the
// buffer only when the byte before it is on its way, so it never holds more
// than a burst and two bytes that have not reached the far end. A transmitter
// that emptied the buffer into the kernel would fail here.
TEST_F(PtyLine, TakesNoMoreThanABurstAheadOfTheFarEnd) {
  constexpr int kMostAhead = 8 + 2;
  Outbox outbox;
  auto port = open({38400, 'n', 8, 1});
  std::vector<int> far_end_had;  // bytes at the far end when byte k was asked for
  bool gave_up = false;
  outbox.on_ask([&](unsigned k) {
    // The pty hands bytes over on a kernel worker: give it a moment to show
    // what was written. Were too much taken ahead, it never would.
    const auto give_up = std::chrono::steady_clock::now() + 500ms;
    int unread = unread_at_far_end();
    while (!gave_up && unread < static_cast<int>(k) - kMostAhead) {
      if (std::chrono::steady_clock::now() > give_up) {
        gave_up = true;
        break;
      }
      std::this_thread::sleep_for(100us);
      unread = unread_at_far_end();
    }
    far_end_had.push_back(unread);
  });
  const std::string sent = all_byte_values(1).substr(0, 96);
  outbox.put(sent);
  port->set_transmit_source(outbox.source());
  port->kick_transmitter();
  ASSERT_TRUE(outbox.wait_found_empty(1));
  EXPECT_EQ(read_far_end(sent.size()), sent);
  port->close();
  ASSERT_EQ(far_end_had.size(), sent.size() + 1);
  for (size_t k = 0; k < far_end_had.size(); ++k)
    EXPECT_GE(far_end_had[k], static_cast<int>(k) - kMostAhead) << "byte " << k;
  EXPECT_LE(port->stats().max_output_queue, 2);
}

// The transmitter wakes once per burst of frames, not once per byte: a wake
// costs more than everything else the line does.
TEST_F(PtyLine, SendsABurstOfBytesPerWake) {
  Outbox outbox;
  auto port = open({9600, 'n', 8, 1});
  port->set_transmit_source(outbox.source());
  const std::string sent(200, 'b');
  outbox.put(sent);
  port->kick_transmitter();
  EXPECT_EQ(read_far_end(sent.size()), sent);
  ASSERT_TRUE(outbox.wait_found_empty(1));
  port->close();
  EXPECT_LE(port->stats().transmit_wakeups, sent.size() / 4);
}

TEST_F(PtyLine, SendByteSendsOneByteAtATimeInOrder) {
  auto port = open({115200, 'n', 8, 1});
  const std::string sent = all_byte_values(1);
  for (char c : sent) port->send_byte(static_cast<uint8_t>(c));
  EXPECT_EQ(read_far_end(sent.size()), sent);
}

TEST_F(PtyLine, BothDirectionsAtOnce) {
  Received received;
  Outbox outbox;
  auto port = open({115200, 'n', 8, 1});
  port->set_receive_handler(received.handler());
  port->set_transmit_source(outbox.source());
  const std::string out = all_byte_values(1), in = all_byte_values(4);
  outbox.put(out);
  port->kick_transmitter();
  write_far_end(in);
  EXPECT_EQ(read_far_end(out.size()), out);
  ASSERT_TRUE(received.wait_for(in.size()));
  EXPECT_EQ(received.bytes(), in);
}

// --- exclusive use -----------------------------------------------------------

TEST_F(PtyLine, ASecondOpenIsRefusedAndTheFirstLineGoesOn) {
  const int watcher = watch_slave();  // before the port is ours, which keeps later opens out
  Received received;
  auto port = open();
  port->set_receive_handler(received.handler());
  const termios before = [&] {
    termios t{};
    tcgetattr(watcher, &t);
    return t;
  }();

  const platform::OpenResult second = PosixSerialPort::open(pty_->slave_path(), {19200, 'n', 8, 1}, nullptr);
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
  ASSERT_TRUE(received.wait_for(5));
  EXPECT_EQ(received.bytes(), "still");
}

TEST_F(PtyLine, CloseGivesTheDeviceBack) {
  const int watcher = watch_slave();
  auto port = open();
  port->close();
  int exclusive = 1;
  ASSERT_EQ(ioctl(watcher, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  const platform::OpenResult again = PosixSerialPort::open(pty_->slave_path(), {}, nullptr);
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
  port->send_byte('k');
  EXPECT_EQ(read_far_end(1), "k");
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
  port->send_byte('z');
  EXPECT_EQ(read_far_end(1), "z");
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
  const platform::OpenResult r = PosixSerialPort::open(pty_->slave_path(), {9600, 'e', 7, 1}, nullptr);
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
  Received received;
  Outbox outbox;
  auto port = open();
  port->set_receive_handler(received.handler());
  port->set_transmit_source(outbox.source());
  write_far_end("last words");
  ASSERT_TRUE(received.wait_for(10));
  EXPECT_FALSE(port->lost());

  pty_.reset();  // the far end closes: the slave is hung up for good

  ASSERT_TRUE(woken_by_loss(*port));
  const std::string reason = port->lost_reason();
  EXPECT_EQ(reason.rfind(port->path() + ": ", 0), 0u) << reason;
  EXPECT_NE(reason.find("hung up"), std::string::npos) << reason;

  // No spinning on the dead descriptor, and no handler is called any more.
  const unsigned long wakeups = port->stats().receive_wakeups;
  outbox.put("ignored");
  port->kick_transmitter();
  port->send_byte('x');
  EXPECT_FALSE(port->configure({19200, 'n', 8, 1}));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(port->stats().receive_wakeups, wakeups);
  EXPECT_EQ(outbox.asked(), 0u);
  EXPECT_EQ(received.bytes(), "last words");
  EXPECT_FALSE(port->take_line_errors().any());
  port->close();
  EXPECT_TRUE(port->lost());
}

TEST_F(PtyLine, LossIsSeenWithoutAReceiveHandler) {
  auto port = open();
  pty_.reset();
  EXPECT_TRUE(woken_by_loss(*port));
}

// --- closing -----------------------------------------------------------------

TEST_F(PtyLine, NoHandlerRunsAfterClose) {
  Received received;
  Outbox outbox;
  auto port = open({300, 'n', 8, 1});
  outbox.put_forever();
  port->set_receive_handler(received.handler());
  port->set_transmit_source(outbox.source());
  port->kick_transmitter();
  write_far_end("before");
  ASSERT_TRUE(received.wait_for(6));
  ASSERT_TRUE(outbox.wait_asked(2));

  port->close();  // with the transmitter busy
  const unsigned asked = outbox.asked();
  write_far_end("after");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(outbox.asked(), asked);
  EXPECT_EQ(received.bytes(), "before");
  EXPECT_EQ(port->native_handle(), -1);

  port->close();  // again: nothing happens
  port->kick_transmitter();
  port->send_byte('y');
  EXPECT_FALSE(port->configure({9600, 'n', 8, 1}));
  EXPECT_FALSE(port->take_line_errors().any());
  EXPECT_EQ(outbox.asked(), asked);
  port.reset();
}

TEST_F(PtyLine, CloseFromAnotherThreadWhileSendByteWaits) {
  auto port = open({300, 'n', 8, 1});
  std::thread sender([&] {
    for (int i = 0; i < 50; ++i) port->send_byte('s');
  });
  std::this_thread::sleep_for(50ms);
  port->close();
  sender.join();
  EXPECT_EQ(port->native_handle(), -1);
}

}  // namespace
