// Time to the microsecond on the monotonic clock, for the seconds a job
// reports of itself: the tick clock moves in 55 ms steps, too coarse for a
// phase that takes a tenth of a second.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

class MicrosecondClock {
 public:
  virtual ~MicrosecondClock() = default;
  // Microseconds since some fixed moment; never goes back.
  virtual int64_t now_us() = 0;
};

// Seconds from the reading `from_us` to the reading `to_us`.
inline double seconds_between(int64_t from_us, int64_t to_us) { return static_cast<double>(to_us - from_us) / 1e6; }

// On the steady clock, from the moment it was made.
class SteadyMicrosecondClock final : public MicrosecondClock {
 public:
  int64_t now_us() override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace platform
