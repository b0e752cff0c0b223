// The yardstick of 4700U's online idle: the leanest loop that does the job.
// It keeps up the traffic of 4700U's page cycle on page 0 of axis 1 (sixteen
// reads of the page and one background read, then a wait to the next tick,
// over and over) the plainest way: it writes one read order whole, sleeps
// in select() until that order's answer is in (or two ticks have passed),
// and goes on. The kernel's tty does whatever pacing there is. The answers
// are read and dropped.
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

// Opens `line` raw at `baud`, non-blocking; -1 when it cannot.
inline int open_raw_line(const std::string& line, long baud) {
  const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(line.c_str());
    return -1;
  }
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  const speed_t s = baud == 38400 ? B38400 : baud == 19200 ? B19200 : B9600;
  cfsetispeed(&t, s);
  cfsetospeed(&t, s);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Sleeps in select() on `fd` until `deadline`; the bytes that came are
// appended to `in`. False when the deadline passed.
inline bool select_until(int fd, std::chrono::steady_clock::time_point deadline, std::string& in) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return false;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
  timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fd, &readable);
  if (::select(fd + 1, &readable, nullptr, nullptr, &tv) <= 0) return true;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) in.append(buf, static_cast<size_t>(n));
  return true;
}

// Whether `in` holds a whole frame: STX .. ETX and its checksum.
inline bool holds_frame(const std::string& in) {
  const size_t stx = in.find('\x02');
  if (stx == std::string::npos) return false;
  const size_t etx = in.find('\x03', stx);
  return etx != std::string::npos && etx + 1 < in.size();
}

// Runs until killed. Returns 1 when the line cannot be opened.
inline int run_bare_poller(const std::string& line, long baud) {
  using Clock = std::chrono::steady_clock;
  const int fd = open_raw_line(line, baud);
  if (fd < 0) return 1;
  const auto t0 = Clock::now();
  // 18.2 ticks a second since the start, as the programs count them.
  auto tick_of = [&](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at - t0).count() * 182 / 10'000'000'000LL;
  };
  auto start_of_tick = [&](int64_t tick) { return t0 + std::chrono::nanoseconds((tick * 10'000'000'000LL + 181) / 182); };
  const auto patience = std::chrono::milliseconds(110);  // two ticks
  int back = 0;
  std::string in;
  for (;;) {
    Clock::time_point next_tick;
    for (int step = 0; step < 17; ++step) {
      if (step == 16) back = (back + 1) % 96;
      const std::string order = read_order(step < 16 ? step : back);
      if (::write(fd, order.data(), order.size()) != static_cast<ssize_t>(order.size())) return 1;
      // As 4700U: the cycle's wait runs to the tick after the one its last order went in.
      if (step == 16) next_tick = start_of_tick(tick_of(Clock::now()) + 1);
      in.clear();
      const auto give_up = Clock::now() + patience;
      while (!holds_frame(in) && select_until(fd, give_up, in)) {
      }
    }
    while (select_until(fd, next_tick, in)) in.clear();
  }
}

}  // namespace bench
