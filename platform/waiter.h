// The one way a program sleeps: until a key is waiting, a received byte has
// arrived, or the tick clock has passed a deadline. Nothing spins.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a key may be waiting, bytes may have been received, or
  // (with a deadline) the tick count has reached `deadline`. May return early;
  // callers test their condition again.
  virtual void wait(std::optional<int32_t> deadline) = 0;
};

}  // namespace platform
