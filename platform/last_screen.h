// What a display leaves behind on the terminal's own screen when a program
// ends: the console as it stands, from row 1 down to its last row in use,
// and above it the rows that the console's last change scrolled off the top
// (the change since the screen shown before it), where a terminal's own
// scroll would have put them. A PC program's exit scrolls the screen; its
// top row, seen until then, is not lost on the way out.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/console.h"

namespace platform {

class LastScreen {
 public:
  // The display has shown `console` as it stands now.
  void shown(const Console& console);
  // The rows to leave, top first: every cell with its attribute. The rows
  // in use are those up to the last one holding a character, and at least
  // those above the cursor, so that what follows starts on the cursor's row.
  std::vector<Console::Row> rows(const Console& console);

 private:
  bool any_shown_ = false;
  uint64_t generation_ = 0;       // of the screen shown last ...
  uint64_t scrolled_at_last_ = 0;  // ... and the console's rows scrolled off by then
  uint64_t scrolled_before_ = 0;   // the same for the screen shown before it
};

}  // namespace platform
