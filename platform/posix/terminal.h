// The real terminal: shows a Console through its terminfo description
// (TerminalPainter: only what changed, the attribute kept), reads keys as raw
// bytes through KeyDecoder, and is the program's one wait: one ppoll over the
// keyboard, its signal pipe and the open serial lines (LineService), until a
// key, news from a line (serviced there) or a tick deadline.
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
// until its deadline or news from a line, and still services the lines.
//
// The console is drawn on the terminal's alternate screen. With
// keep_last_screen, a normal end (the destructor, while no exception is on
// its way) writes the console's last screen (LastScreen) to the normal screen
// in its colours, as a PC program leaves its last screen behind; a signal, a
// crash or an exception leaves nothing there.
//
// Size: 80 x 25 or larger shows the whole console at the top left; 80 x 24
// shows its rows 1 to 24 (visible_rows() says so). Anything smaller shows a
// notice instead, and while it is up every key but Esc is dropped as it
// arrives, so that nothing acts on a screen no one can see; nor does such a
// key change what a later one means (no Ctrl-F prefix, no sequence half
// read outlives the notice).
//
// A watched GridView (a plot) is shown instead of any console, on the whole
// terminal at its size, 80 x 24 and up, with the same notice below that:
// braille and every other character where the terminal is UTF-8, ASCII (and
// its line drawing) where not.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/grid_screen.h"
#include "platform/key_codes.h"
#include "platform/keyboard.h"
#include "platform/last_screen.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/line_service.h"
#include "platform/posix/terminal_painter.h"
#include "platform/terminal_options.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace platform {

class Terminal : public Display, public GridScreen, public Keyboard, public Waiter {
 public:
  // The smallest usable terminal: the console less its last row.
  static constexpr int kMinCols = Console::kCols, kMinRows = Console::kRows - 1;
  // Stand-ins for a terminal type this system has no description of, in order.
  static constexpr const char* kFallbackTypes[] = {"xterm-256color", "vt100"};

  // Takes over the terminal (only one at a time). Throws std::runtime_error,
  // before anything is written to the terminal, when the input or the output
  // is not a terminal or the terminal type cannot move the cursor or clear
  // the screen.
  // An unknown type is replaced by the first of kFallbackTypes that is known,
  // with a note on notice_fd.
  explicit Terminal(MonotonicTickClock& clock, TerminalOptions options = {});
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The console to keep shown: presented before every sleep and after a resize.
  void watch(const Console& console) { watched_ = &console; }

  // Display: writes only the cells that differ from what is on the terminal.
  void present(const Console& console) override;
  int visible_rows() const override { return visible_rows_; }

  // GridScreen
  void watch(GridView& view) override { grid_view_ = &view; }
  GridGlyphs glyphs() const override { return utf8_ ? GridGlyphs::kBraille : GridGlyphs::kAscii; }

  // Keyboard
  int peek() override;
  uint16_t read() override;

  // Waiter
  void wait(std::optional<int32_t> deadline) override;
  void wait_for_line(std::optional<int32_t> deadline) override;

  // Gives the terminal back for good; later calls do nothing.
  void restore();

  // The signal that asked the program to end (SIGHUP for a hang-up), or 0.
  int termination_signal() const;
  bool too_small() const { return too_small_; }
  // The terminal type in use: the one asked for, or the stand-in for it.
  const std::string& term() const { return options_.term; }

 private:
  void poll_input();
  void read_input();
  void queue(const std::vector<uint16_t>& keys, bool behind_notice);
  void settle_keys(bool typed_behind_notice);
  void give_back(bool leave_last_screen);
  void measure();
  void expire_if_due();
  void check_resize();
  void refresh_view();
  void show_notice();
  void present_grid();
  void write_out(const std::string& bytes);
  bool stop_requested();
  void sleep(std::optional<int32_t> deadline, bool keys_end_it);
  void sleep_without_terminal(std::optional<int32_t> deadline);
  LineService& lines() { return options_.lines ? *options_.lines : no_lines_; }

  MonotonicTickClock& clock_;
  TerminalOptions options_;
  LineService no_lines_;  // for a terminal given none
  std::unique_ptr<TerminalPainter> painter_;  // while the terminal is ours
  KeyDecoder decoder_;
  std::deque<uint16_t> keys_;
  std::chrono::steady_clock::time_point last_byte_{};
  bool looked_quiet_ = false;  // the last look at the keyboard found nothing ...
  std::chrono::steady_clock::time_point quiet_look_at_{};  // ... at this time
  const Console* watched_ = nullptr;
  LastScreen last_screen_;  // of the watched console
  GridView* grid_view_ = nullptr;  // shown instead of the console when set
  TextGrid grid_;                  // what it drew, at the terminal's size

  const Console* shown_console_ = nullptr;  // painted last, at this generation
  uint64_t shown_generation_ = 0;
  unsigned bells_seen_ = 0;

  bool utf8_ = true;
  bool too_small_ = false;
  int term_cols_ = Console::kCols, term_rows_ = Console::kRows;  // the terminal's size
  int visible_rows_ = Console::kRows;
  bool notice_shown_ = false;
  int hangup_ = 0;
};

}  // namespace platform
