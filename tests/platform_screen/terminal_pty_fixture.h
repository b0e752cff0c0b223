// A pseudo-terminal of the test's own for a Terminal to write to (80x25,
// xterm-256color, UTF-8), with a thread that keeps everything written to it,
// so that a test can take what one action wrote.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/terminal.h"

namespace terminal_test {

class TerminalPtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    slave_ = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    set_size(80, 25);
    reader_ = std::thread([this] { read_master(); });
  }

  void TearDown() override {
    stop_ = true;
    reader_.join();
    close(slave_);
    unsetenv("LC_ALL");
    std::setlocale(LC_CTYPE, "C");
  }

  void set_size(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave_, TIOCSWINSZ, &ws);
  }

  platform::TerminalOptions options(platform::LineService* lines = nullptr) {
    platform::TerminalOptions o;
    o.in_fd = slave_;
    o.out_fd = slave_;
    o.term = "xterm-256color";
    o.lines = lines;
    return o;
  }

  // Everything the terminal wrote while `action` ran: a marker written after
  // it through the same line shows where its output ends.
  template <typename F>
  std::string output_of(F action) {
    using namespace std::chrono_literals;
    action();
    const std::string marker = "<<mark" + std::to_string(++marks_) + ">>";
    EXPECT_EQ(write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::unique_lock lock(mutex_);
    const bool seen = cv_.wait_for(lock, 10s, [&] { return output_.find(marker) != std::string::npos; });
    EXPECT_TRUE(seen);
    const size_t at = output_.find(marker);
    std::string out = output_.substr(0, at == std::string::npos ? output_.size() : at);
    output_.erase(0, at == std::string::npos ? output_.size() : at + marker.size());
    return out;
  }

  // Bytes typed at the terminal.
  void type(std::string_view bytes) {
    ASSERT_EQ(write(pty_.master_fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  platform::PseudoTerminal pty_;
  int slave_ = -1;
  platform::MonotonicTickClock clock_;
  platform::Console con_;

 private:
  void read_master() {
    while (!stop_) {
      pollfd p{pty_.master_fd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(pty_.master_fd(), buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string output_;
  int marks_ = 0;
};

}  // namespace terminal_test
