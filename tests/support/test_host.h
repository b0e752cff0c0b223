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
#include "platform/microsecond_clock.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace testsupport {

// Thrown out of a wait that nothing can ever end: no key left to come and no
// deadline. Whole-program tests run a program until it throws this.
struct HostIdle : std::runtime_error {
  explicit HostIdle(const char* why = "program waits for a key and none is scripted") : std::runtime_error(why) {}
};

// Thrown out of a wait that ends at once for a waiting key again and again,
// with the key never taken and the clock never moving: the program spins,
// where it should sleep or take the key.
struct HostSpins : std::logic_error {
  HostSpins() : std::logic_error("program spins: it waits again and again for a key that waits, and never takes it") {}
};

// A request from outside to end (a signal), as a program's wait throws
// it: in the wait that comes after `waits` waits of `inner`.
class StopAfter : public platform::Waiter {
 public:
  StopAfter(platform::Waiter& inner, int waits, int sig) : inner_(inner), left_(waits), sig_(sig) {}
  void wait(std::optional<int32_t> d) override { step(), inner_.wait(d); }
  void wait_for_line(std::optional<int32_t> d) override { step(), inner_.wait_for_line(d); }

 private:
  void step() {
    if (--left_ == 0) throw platform::TerminationRequested(sig_);
  }
  platform::Waiter& inner_;
  int left_;
  int sig_;
};

// A microsecond clock that moves only when the test moves it.
struct HeldMicrosecondClock : platform::MicrosecondClock {
  int64_t us = 0;
  int64_t now_us() override { return us; }
};

class TestHost : public platform::Keyboard,
                 public platform::Waiter,
                 public platform::Display,
                 public platform::MicrosecondClock {
 public:
  TestHost();

  platform::Console console;
  platform::ManualTickClock clock;

  // Scripted keys, by key code (ASCII or 256 + scan code); `at_tick` holds a
  // key back until the clock reaches that tick.
  void press(int code, std::optional<int32_t> at_tick = std::nullopt);
  void press_text(const std::string& text);
  size_t keys_left() const { return keys_.size(); }

  // Called on every wait and at every tick the clock moves through: the
  // service of a simulated line, as a real line is serviced in the program's
  // wait. Returns true when the line had news for the program (bytes
  // received, bytes taken from its output, the line lost).
  std::function<bool()> on_pump;
  // A wait for the line alone with no deadline gives up (HostIdle) after this
  // long without news: nothing is coming.
  static constexpr int32_t kQuietLineTicks = 65520;  // an hour

  // Keyboard
  int peek() override;
  uint16_t read() override;

  // Waiter: pumps; if nothing arrived, advances the clock tick by tick to the
  // deadline (or to the next held-back key); throws HostIdle when neither
  // exists, HostSpins when it is called on and on while a key waits.
  void wait(std::optional<int32_t> deadline) override;
  // The same, but keys neither end it nor bound it: the clock runs to the
  // deadline, or without one until the line has news.
  void wait_for_line(std::optional<int32_t> deadline) override;

  // MicrosecondClock: the tick clock's time, the start of its tick, which
  // moves only while the program sleeps.
  int64_t now_us() override;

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
  // A wait ended at once by a waiting key; throws HostSpins past kSpinLimit in a row.
  void ended_by_waiting_key();
  static constexpr unsigned kSpinLimit = 10000;
  std::deque<ScriptedKey> keys_;
  unsigned ended_by_key_ = 0;  // in a row, without a key taken or the clock moving
  unsigned presents_ = 0;
};

}  // namespace testsupport
