// Everything a program needs from the platform, in one process and under the
// test's control: the console is the virtual screen, keys are scripted, and
// the tick clock moves only when the program sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace testsupport {

// Thrown out of a wait that nothing can ever end: no key left to come and no
// deadline. Whole-program tests run a program until it throws this.
struct HostIdle : std::runtime_error {
  HostIdle() : std::runtime_error("program waits for a key and none is scripted") {}
};

class TestHost : public platform::Keyboard, public platform::Waiter, public platform::Display {
 public:
  TestHost();

  platform::Console console;
  platform::ManualTickClock clock;

  // Scripted keys, by key code (ASCII or 256 + scan code); `at_tick` holds a
  // key back until the clock reaches that tick.
  void press(int code, std::optional<int32_t> at_tick = std::nullopt);
  void press_text(const std::string& text);
  size_t keys_left() const { return keys_.size(); }

  // Called on every wait and at every tick the clock moves through, e.g. to
  // move bytes on a simulated line. Returns true when it delivered something
  // that should wake the program.
  std::function<bool()> on_pump;

  // Keyboard
  int peek() override;
  uint16_t read() override;

  // Waiter: pumps; if nothing arrived, advances the clock tick by tick to the
  // deadline (or to the next held-back key); throws HostIdle when neither exists.
  void wait(std::optional<int32_t> deadline) override;

  // Display: counts presents (the console itself is what tests look at).
  void present(const platform::Console& console) override;
  unsigned presents() const { return presents_; }
  // The rows a terminal would show: all 25, or 24 for one a row short.
  int visible_rows() const override { return shown_rows; }
  int shown_rows = platform::Console::kRows;

  // Screen helpers for assertions (absolute, 1-based).
  std::string row(int r) const { return console.row_text(r); }
  std::string text_at(int col, int row, int len) const;
  uint8_t attr_at(int col, int row) const { return console.cell(col, row).attr; }

 private:
  struct ScriptedKey {
    int code;
    std::optional<int32_t> at_tick;
  };
  bool key_ready();
  std::deque<ScriptedKey> keys_;
  unsigned presents_ = 0;
};

}  // namespace testsupport
