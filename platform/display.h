// Puts a Console on something a person can see.
#pragma once

#include "platform/console.h"

namespace platform {

class Display {
 public:
  virtual ~Display() = default;
  // Shows the console's current state: only changed cells are written.
  virtual void present(const Console& console) = 0;
  // How many console rows, from the top, the person can see: all of them, or
  // one fewer on a terminal of 24 rows. A program that scrolls a message area
  // ends it there so that nothing it writes is out of sight.
  virtual int visible_rows() const { return Console::kRows; }
};

}  // namespace platform
