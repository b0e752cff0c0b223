// Where the PC driver held the serial interrupt off around a change that
// the interrupt service also makes. Here the line is serviced from the main
// loop's own wait, on its thread, never in the middle of one of its
// statements: nothing needs holding off. The guard stays to mark the place,
// so that a reader sees the sections that must stay whole.
#pragma once

namespace configurator {

class InterruptsOff {
 public:
  // User-provided, so that an unused guard is no warning.
  InterruptsOff() {}
  ~InterruptsOff() {}
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

}  // namespace configurator
