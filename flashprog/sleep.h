// The program's one way to sleep: show the screen, then wait for a key, a
// received byte or the tick deadline.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace flashprog {

inline void sleep_until_woken(platform::Host& host, std::optional<int32_t> deadline) {
  host.display.present(host.console);
  host.waiter.wait(deadline);
}

}  // namespace flashprog
