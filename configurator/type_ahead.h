// The keys typed while the program holds up for a tick (a full output buffer,
// the axis scan). They are taken off the keyboard so that the wait can sleep
// (a waiting key would end every sleep at once) and are handed out again, in
// order, before any newer key, as the PC's keyboard buffer would.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/keyboard.h"

namespace configurator {

class TypeAhead : public platform::Keyboard {
 public:
  explicit TypeAhead(platform::Keyboard& keyboard) : keyboard_(keyboard) {}

  int peek() override {
    if (held_.empty()) return keyboard_.peek();
    return held_.front() ? held_.front() : -1;
  }
  uint16_t read() override {
    if (held_.empty()) return keyboard_.read();
    const uint16_t v = held_.front();
    held_.pop_front();
    return v;
  }
  // Keys taken off the keyboard and not yet handed out (no look at the keyboard).
  bool holds_keys() const { return !held_.empty(); }
  // Moves every waiting key off the keyboard.
  void hold_waiting_keys() {
    while (keyboard_.peek() != 0) held_.push_back(keyboard_.read());
  }

 private:
  platform::Keyboard& keyboard_;
  std::deque<uint16_t> held_;
};

}  // namespace configurator
