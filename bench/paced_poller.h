// The yardstick of 4700U's online idle on a pseudo-terminal: the leanest
// loop that puts the same page cycle on the line as 4700U does.
//
// The traffic is 4700U's: the orders of a cycle (sixteen reads of page 0 of
// axis 1 and one background read) go into an output buffer of 80 bytes, 8
// orders, as soon as there is room, and the next cycle begins at the tick
// after the one the background read went in; so the line carries the orders
// back to back. A pseudo-terminal paces nothing, and an order written
// reaches the drive at once: so that the drive gets each order when a UART
// would have delivered it (when its last byte's line time is over), the loop
// sleeps in select() until then and writes it, one order a write, as 4700U
// must. The answers that came meanwhile are read on the same wake; while no
// order is due within a burst (14.6 ms), select() also waits for them. They
// are read and dropped.
#pragma once

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bench/bare_poller.h"

namespace bench {

// Runs until killed. Returns 1 when the line cannot be opened.
inline int run_paced_poller(const std::string& line, long baud) {
  using Clock = std::chrono::steady_clock;
  const int fd = open_raw_line(line, baud);
  if (fd < 0) return 1;
  std::vector<std::string> orders;
  for (int n = 0; n < 96; ++n) orders.push_back(read_order(n));
  const auto order_time = std::chrono::nanoseconds(10 * 10 * 1'000'000'000LL / baud);
  const auto burst = std::chrono::nanoseconds(14 * 10'000'000'000LL / 9600);
  constexpr size_t kBufferOrders = 80 / 10;
  const auto t0 = Clock::now();
  // 18.2 ticks a second since the start, as the programs count them.
  auto tick_of = [&](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at - t0).count() * 182 / 10'000'000'000LL;
  };
  auto start_of_tick = [&](int64_t tick) { return t0 + std::chrono::nanoseconds((tick * 10'000'000'000LL + 181) / 182); };

  struct Queued {
    Clock::time_point due;  // when its last byte's line time is over
    int param;
  };
  std::deque<Queued> queued;
  Clock::time_point line_free = t0, next_cycle = t0;
  int step = 0, back = 0;
  bool waiting_for_tick = false;
  char buf[512];
  for (;;) {
    Clock::time_point now = Clock::now();
    if (waiting_for_tick && now >= next_cycle) {
      waiting_for_tick = false;
      step = 0;
    }
    while (!waiting_for_tick && queued.size() < kBufferOrders) {
      int param = step;
      if (step == 16) param = back = (back + 1) % 96;
      line_free = std::max(now, line_free) + order_time;
      queued.push_back({line_free, param});
      if (step == 16) {
        next_cycle = start_of_tick(tick_of(now) + 1);
        waiting_for_tick = true;
      } else {
        ++step;
      }
    }
    Clock::time_point wake = waiting_for_tick ? next_cycle : Clock::time_point::max();
    if (!queued.empty()) wake = std::min(wake, queued.front().due);
    const bool watch = queued.empty() || queued.front().due - now > burst;
    const auto us = std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(wake - now).count() + 1);
    timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    fd_set readable;
    FD_ZERO(&readable);
    if (watch) FD_SET(fd, &readable);
    const int ready = ::select(fd + 1, watch ? &readable : nullptr, nullptr, nullptr, &tv);
    if (!watch || ready > 0)
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) == static_cast<ssize_t>(sizeof buf);) {
      }
    now = Clock::now();
    while (!queued.empty() && queued.front().due <= now) {
      const std::string& order = orders[static_cast<size_t>(queued.front().param)];
      if (::write(fd, order.data(), order.size()) != static_cast<ssize_t>(order.size())) return 1;
      queued.pop_front();
    }
  }
}

}  // namespace bench
