// The yardstick of 4700U's online idle: a plain program of one loop that
// sleeps in select() on its line and its next deadline, and keeps up the
// traffic of 4700U's page cycle on page 0 of axis 1: sixteen reads of the
// page and one background read, then a wait to the next tick, over and over.
// Like 4700U it holds its orders in an output buffer of 80 bytes; they leave
// as a UART would send them, one frame after the other as the line is free.
// The answers are read as they come and dropped.
#pragma once

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// A data order (10 bytes) reading parameter `n` of axis 1.
inline std::string read_order(int n) {
  std::string f = {'\x02', '1', 'R', static_cast<char>(0x30 + n), '0', '0', '0', '0', '\x03'};
  uint8_t sum = 0;
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  f += static_cast<char>(sum);
  return f;
}

// Runs until killed. Returns 1 when the line cannot be opened.
inline int run_select_reader(const std::string& line, long baud) {
  using Clock = std::chrono::steady_clock;
  const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(line.c_str());
    return 1;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  const speed_t s = baud == 38400 ? B38400 : baud == 19200 ? B19200 : B9600;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
  tcsetattr(fd, TCSANOW, &t);

  const auto t0 = Clock::now();
  const auto byte_time = std::chrono::nanoseconds(10'000'000'000LL / baud);
  // 18.2 ticks a second since the start, as the programs count them.
  auto tick_of = [&](Clock::time_point at) {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(at - t0).count() * 182 /
                                10'000'000'000LL);
  };
  auto start_of_tick = [&](int64_t tick) {
    return t0 + std::chrono::nanoseconds((tick * 10'000'000'000LL + 181) / 182);
  };

  constexpr size_t kOutBuffer = 80;
  std::string out;  // queued, not yet on the line
  Clock::time_point line_free = t0;
  int step = 0, back = 0;
  int64_t wait_until_tick = 0;
  for (;;) {
    const auto now = Clock::now();
    char buf[512];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    // The page cycle: an order whenever one fits, then the wait for the tick.
    for (;;) {
      if (step == 17) {
        if (tick_of(now) < wait_until_tick) break;
        step = 0;
      }
      if (out.size() + 10 > kOutBuffer) break;
      if (step < 16) {
        out += read_order(step++);
      } else {
        step = 17;
        wait_until_tick = tick_of(now) + 1;
        back = (back + 1) % 96;
        out += read_order(back);
      }
    }
    // One frame on the line at a time, as its bytes take their time.
    if (!out.empty() && now >= line_free) {
      const ssize_t n = ::write(fd, out.data(), 10);
      if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        line_free = std::max(now, line_free) + byte_time * n;
      }
    }
    Clock::time_point next = Clock::time_point::max();
    if (!out.empty()) next = line_free;
    if (step == 17) next = std::min(next, start_of_tick(wait_until_tick));
    timeval tv{};
    timeval* timeout = nullptr;
    if (next != Clock::time_point::max()) {
      const auto left = std::max<Clock::duration>(next - Clock::now(), Clock::duration::zero());
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
      tv.tv_sec = static_cast<time_t>(us / 1'000'000);
      tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
      timeout = &tv;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    ::select(fd + 1, &readable, nullptr, nullptr, timeout);
  }
}

}  // namespace bench
