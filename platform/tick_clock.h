// The PC timer's tick count: 1193182 / 65536 ticks per second (about 18.2),
// counted from program start as a signed 32-bit number.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// Whole ticks in a span of time since start, and the time from start at which
// tick number `ticks` begins; exact integer arithmetic, no drift.
int64_t ticks_in(std::chrono::nanoseconds elapsed);
std::chrono::nanoseconds start_of_tick(int64_t ticks);

// Tick arithmetic on the 32-bit circle: the count wraps after about 3.7
// years, and every comparison is made over the full 32 bits as the PC made it.
// The tick `n` ticks after `t`.
inline int32_t ticks_after(int32_t t, int32_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(t) + static_cast<uint32_t>(n));
}
// How far `to` lies after `from`; negative when it lies before.
inline int32_t ticks_from(int32_t from, int32_t to) {
  return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}
// True when `a` is later than `b`: a wait that runs "until the clock is
// greater than the deadline" ends when tick_after(now, deadline).
inline bool tick_after(int32_t a, int32_t b) { return ticks_from(b, a) > 0; }
// True when the clock at `now` has reached `deadline`.
inline bool due(int32_t now, int32_t deadline) { return !tick_after(deadline, now); }

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual int32_t now() = 0;
};

// Tick clock on the monotonic clock.
class MonotonicTickClock : public TickClock {
 public:
  MonotonicTickClock();
  int32_t now() override;
  // Time left until the tick count reaches `tick` (zero when it has).
  std::chrono::nanoseconds until(int32_t tick);

 private:
  std::chrono::steady_clock::time_point start_;
};

// Tick clock that only moves when told to: for tests.
class ManualTickClock : public TickClock {
 public:
  explicit ManualTickClock(int32_t start = 0) : now_(start) {}
  int32_t now() override { return now_; }
  void set(int32_t t) { now_ = t; }
  void advance(int32_t n = 1) { now_ = ticks_after(now_, n); }

 private:
  int32_t now_;
};

}  // namespace platform
