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
  void advance(int32_t n = 1) { now_ = static_cast<int32_t>(static_cast<uint32_t>(now_) + static_cast<uint32_t>(n)); }

 private:
  int32_t now_;
};

// True when `a` is later than `b` on the 32-bit tick circle.
inline bool tick_after(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)) > 0; }

}  // namespace platform
