// The real terminal: shows a Console through ncursesw, reads keys as raw
// bytes through KeyDecoder, and sleeps in poll() until a key, a received byte
// (a Wakeup) or a tick deadline.
//
// Exits: the destructor, restore() and an atexit hook give the terminal back.
// SIGTERM, SIGHUP and SIGINT (and a hang-up of the terminal) make the next
// wait(), read() or peek() restore the terminal and throw
// TerminationRequested, so that the program unwinds in order (serial lines
// closed, DTR and RTS dropped by their destructors) and main() ends. Should
// the program not get there within 3 seconds, or a second such signal come,
// the terminal is restored from the signal handler and the process dies of
// the signal. Crashes (SIGSEGV, SIGABRT, ...) restore it too. While the
// program unwinds from TerminationRequested nothing throws again: waits
// return at once and read() gives Esc. After restore(), wait() still sleeps
// until its deadline or received bytes.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"
#include "platform/wakeup.h"

namespace platform {

struct TerminationRequested : std::runtime_error {
  explicit TerminationRequested(int sig) : std::runtime_error("terminated by signal"), signal(sig) {}
  int signal;
};

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  std::string term;          // terminal type; empty: $TERM
  Wakeup* wakeup = nullptr;  // woken by received bytes; wait() returns when it is
};

class Terminal : public Display, public Keyboard, public Waiter {
 public:
  static constexpr int kMinCols = Console::kCols, kMinRows = Console::kRows;

  // Takes over the terminal (only one at a time). Throws std::runtime_error
  // when the input is not a terminal or the terminal type is unknown.
  explicit Terminal(MonotonicTickClock& clock, TerminalOptions options = {});
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The console to keep shown: presented before every sleep and after a resize.
  void watch(const Console& console) { watched_ = &console; }

  // Display: writes only the cells that differ from what is on the terminal.
  void present(const Console& console) override;

  // Keyboard
  int peek() override;
  uint16_t read() override;

  // Waiter
  void wait(std::optional<int32_t> deadline) override;

  // Gives the terminal back for good; later calls do nothing.
  void restore();

  // The signal that asked the program to end (SIGHUP for a hang-up), or 0.
  int termination_signal() const;
  bool too_small() const { return too_small_; }

 private:
  void init_colours();
  void poll_input();
  void read_input();
  void expire_if_due();
  void check_resize();
  void refresh_view();
  void show_notice();
  void draw_cell(int col, int row, const Cell& cell);
  bool stop_requested();
  void sleep_without_terminal(std::optional<int32_t> deadline);

  MonotonicTickClock& clock_;
  TerminalOptions options_;
  struct Curses;
  Curses* curses_ = nullptr;
  KeyDecoder decoder_;
  std::deque<uint16_t> keys_;
  std::chrono::steady_clock::time_point last_byte_{};
  bool looked_quiet_ = false;  // the last look at the keyboard found nothing ...
  std::chrono::steady_clock::time_point quiet_look_at_{};  // ... at this time
  const Console* watched_ = nullptr;

  std::array<Cell, Console::kCols * Console::kRows> shown_{};
  bool shown_valid_ = false;
  const Console* shown_console_ = nullptr;
  uint64_t shown_generation_ = 0;
  int shown_col_ = 0, shown_row_ = 0;
  unsigned bells_seen_ = 0;

  int colours_ = 0;  // foreground colours available: 16, 8, or 0 (monochrome)
  bool spare_pair_ = true;
  bool utf8_ = true;
  bool too_small_ = false;
  bool notice_shown_ = false;
  int hangup_ = 0;
};

}  // namespace platform
