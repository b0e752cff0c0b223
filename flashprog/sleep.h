// The program's ways to sleep: show the screen, then wait for a key, news
// from the line or the tick deadline; or, where the program does not look at
// the keyboard, for the line or the deadline alone, keys left waiting.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host.h"

namespace flashprog {

inline void sleep_until_woken(platform::Host& host, std::optional<int32_t> deadline) {
  host.display.present(host.console);
  host.waiter.wait(deadline);
}

inline void sleep_for_line(platform::Host& host, std::optional<int32_t> deadline) {
  host.display.present(host.console);
  host.waiter.wait_for_line(deadline);
}

}  // namespace flashprog
