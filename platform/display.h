// Puts a Console on something a person can see.
#pragma once

#include "platform/console.h"

namespace platform {

class Display {
 public:
  virtual ~Display() = default;
  // Shows the console's current state: only changed cells are written.
  virtual void present(const Console& console) = 0;
};

}  // namespace platform
