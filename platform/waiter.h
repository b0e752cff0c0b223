// The one way a program sleeps: until a key is waiting, the serial line has
// news (bytes received, room made in the output buffer, the line lost), or
// the tick clock has passed a deadline. The line is serviced inside the
// wait, on the program's thread. Nothing spins.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

class LineNews;

class Waiter {
 public:
  virtual ~Waiter() = default;
  // Returns when a key may be waiting, the line may have news, or (with a
  // deadline) the tick count has reached `deadline`. May return early;
  // callers test their condition again.
  virtual void wait(std::optional<int32_t> deadline) = 0;
  // The same for a wait that does not look at the keyboard (a byte being
  // sent, a reply's first byte): keys waiting or typed meanwhile stay
  // waiting and do not end it.
  virtual void wait_for_line(std::optional<int32_t> deadline) = 0;
  // What the wait can tell of the lines it sleeps on (platform/line_news.h);
  // null where it cannot.
  virtual LineNews* line_news() { return nullptr; }
};

}  // namespace platform
