// A serial line on a real pseudo-terminal: the test plays the far end on the
// master and is the program's wait, sleeping in the line service. Waits have
// generous limits so that a fault fails instead of hanging; no assertion
// depends on how long anything took.
#pragma once

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/serial_port.h"

namespace test_support {

// A program's output buffer as the transmitter sees it: it counts the bytes
// taken, and may look at the far end each time one is.
class Outbox : public platform::TransmitSource {
 public:
  size_t waiting() const override { return forever_ ? 1 : queue_.size(); }
  uint8_t take() override {
    if (on_take_) on_take_(taken_);
    ++taken_;
    if (forever_) return 'x';
    const uint8_t b = queue_.front();
    queue_.pop_front();
    return b;
  }
  void put(const std::string& bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }
  void put_forever() { forever_ = true; }
  void on_take(std::function<void(unsigned)> f) { on_take_ = std::move(f); }
  unsigned taken() const { return taken_; }

 private:
  std::deque<uint8_t> queue_;
  bool forever_ = false;
  std::function<void(unsigned)> on_take_;
  unsigned taken_ = 0;
};

class PtyLineFixture : public ::testing::Test {
 protected:
  static constexpr auto kPatience = std::chrono::seconds(10);  // only reached when something is broken

  // A test may drop the pseudo-terminal (pty_.reset()) to hang the line up.
  void SetUp() override { pty_ = std::make_unique<platform::PseudoTerminal>(); }

  // The receive handler: what it was given lands in received_.
  platform::SerialPort::ReceiveHandler into_received() {
    return [this](uint8_t b) { received_.push_back(static_cast<char>(b)); };
  }

  // One sleep of the program, at most `span`: the far end's bytes are read
  // into far_end_ as they come. True when the line had news.
  bool sleep_once(std::chrono::milliseconds span = std::chrono::milliseconds(100)) {
    pollfd fds[1] = {{pty_ ? pty_->master_fd() : -1, POLLIN, 0}};
    const bool news = lines_.sleep(fds, std::chrono::steady_clock::now() + span);
    if (fds[0].revents & POLLIN) read_far_end();
    return news;
  }
  // Sleeps and services until `done` holds; false when patience ran out.
  bool serve_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      news_ |= sleep_once();
    }
    return true;
  }
  // Sleeps and services for about `span`; true when the line had news.
  bool serve_for(std::chrono::milliseconds span) {
    bool news = false;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
      news |= sleep_once(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    return news;
  }
  bool far_end_got(size_t n) {
    return serve_until([&] { return far_end_.size() >= n; });
  }
  bool received(size_t n) {
    return serve_until([&] { return received_.size() >= n; });
  }

  void write_far_end(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(pty_->master_fd(), bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        // Full: the program's wait takes some of it.
        sleep_once(std::chrono::milliseconds(10));
      }
    }
  }
  void read_far_end() {
    char buf[512];
    for (ssize_t r; (r = ::read(pty_->master_fd(), buf, sizeof buf)) > 0;) far_end_.append(buf, static_cast<size_t>(r));
  }
  int unread_at_far_end() const {
    int n = 0;
    ioctl(pty_->master_fd(), FIONREAD, &n);
    return n;
  }

  platform::LineService lines_;
  std::unique_ptr<platform::PseudoTerminal> pty_;
  std::string received_, far_end_;
  bool news_ = false;  // a sleep of serve_until ended with news
};

}  // namespace test_support
