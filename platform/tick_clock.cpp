#include "platform/tick_clock.h"

namespace platform {

namespace {
// The PC timer: 1193182 Hz divided by 65536.
constexpr int64_t kTimerHz = 1193182;
constexpr int64_t kDivisor = 65536;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
}  // namespace

int64_t ticks_in(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  return static_cast<int64_t>(static_cast<__int128>(elapsed.count()) * kTimerHz / (kDivisor * kNanosPerSecond));
}

std::chrono::nanoseconds start_of_tick(int64_t ticks) {
  if (ticks <= 0) return std::chrono::nanoseconds(0);
  // Round up: the first nanosecond at which ticks_in() reaches `ticks`.
  const __int128 num = static_cast<__int128>(ticks) * kDivisor * kNanosPerSecond;
  return std::chrono::nanoseconds(static_cast<int64_t>((num + kTimerHz - 1) / kTimerHz));
}

MonotonicTickClock::MonotonicTickClock() : start_(std::chrono::steady_clock::now()) {}

int32_t MonotonicTickClock::now() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  return static_cast<int32_t>(static_cast<uint32_t>(ticks_in(elapsed)));
}

std::chrono::nanoseconds MonotonicTickClock::until(int32_t tick) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
  const int64_t current = ticks_in(elapsed);
  // Distance on the 32-bit circle: a deadline in the past needs no wait.
  const int32_t ahead = ticks_from(static_cast<int32_t>(static_cast<uint32_t>(current)), tick);
  if (ahead <= 0) return std::chrono::nanoseconds(0);
  const auto left = start_of_tick(current + ahead) - elapsed;
  return left.count() > 0 ? left : std::chrono::nanoseconds(0);
}

}  // namespace platform
