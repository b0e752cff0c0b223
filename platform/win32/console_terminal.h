// The real terminal on Windows: the console. It shows a Console in a screen
// buffer of its own, 80 x 25 cells written with WriteConsoleOutputW (only
// the rectangle that changed), reads keys with ReadConsoleInputW (virtual
// keys with Shift, Ctrl and Alt, turned into the PC's codes), and is the
// program's one wait: one WaitForMultipleObjects over the console input, a
// wake-up event and the open serial lines (LineService), until a key, news
// from a line (serviced there) or a tick deadline.
//
// Exits: the destructor, restore() and an atexit hook switch back to the
// screen buffer the program was started in and give back the input mode,
// so the window shows what it showed before. Ctrl-C, Ctrl-Break and the
// close button (and logoff or shutdown) make the next wait(), read() or
// peek() restore the console and throw TerminationRequested with SIGINT,
// SIGHUP and SIGTERM for them, so that the program unwinds in order (serial
// lines closed, DTR and RTS dropped by their destructors) and main() ends.
// Should it not get there within 3 seconds, or a second such event come,
// the console is restored from the handler and the process ends with
// 128 + that number. While the program unwinds nothing throws again: waits
// return at once and read() gives Esc.
//
// With keep_last_screen a normal end writes the console's last screen
// (LastScreen) to the original screen buffer in its colours, as a PC program
// leaves its last screen behind.
//
// A watched GridView (a plot) is shown instead of any console, in the same
// 80 x 25 cells (80 x 24 in a window a row short), with box drawing and the
// blocks of code page 437, which the console's fonts all have.
#pragma once

#include <windows.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/grid_screen.h"
#include "platform/keyboard.h"
#include "platform/last_screen.h"
#include "platform/terminal_options.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"
#include "platform/win32/console_cells.h"
#include "platform/win32/console_control.h"
#include "platform/win32/line_service.h"

namespace platform {

class Terminal : public Display, public GridScreen, public Keyboard, public Waiter {
 public:
  // Takes over the console (only one at a time). Throws std::runtime_error,
  // before anything is changed, when standard input or output is not a console.
  explicit Terminal(MonotonicTickClock& clock, TerminalOptions options = {});
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // The console to keep shown: presented before every sleep and after a resize.
  void watch(const Console& console) { watched_ = &console; }

  // Display: writes only the cells that differ from what the window shows.
  void present(const Console& console) override;
  int visible_rows() const override { return visible_rows_; }

  // GridScreen
  void watch(GridView& view) override { grid_view_ = &view; }
  GridGlyphs glyphs() const override { return GridGlyphs::kBlocks; }

  // Keyboard
  int peek() override;
  uint16_t read() override;

  // Waiter
  void wait(std::optional<int32_t> deadline) override;
  void wait_for_line(std::optional<int32_t> deadline) override;

  // Gives the console back for good; later calls do nothing.
  void restore();

  // SIGINT, SIGHUP or SIGTERM once the program was asked to end, or 0.
  int termination_signal() const;
  // The console gives the window its size: never the notice of a small one.
  bool too_small() const { return false; }

 private:
  void read_input();
  void measure();
  void refresh_view();
  void present_grid();
  void show(const win32::ConsoleCells& wanted);
  bool stop_requested();
  void sleep(std::optional<int32_t> deadline, bool keys_end_it);
  void leave_last_screen();
  LineService& lines() { return options_.lines ? *options_.lines : no_lines_; }

  MonotonicTickClock& clock_;
  TerminalOptions options_;
  LineService no_lines_;  // for a terminal given none
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE original_out_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;  // ours while the console is
  DWORD original_in_mode_ = 0;
  UINT original_output_cp_ = 0;
  bool ours_ = false;
  std::unique_ptr<win32::StopRequests> stops_;  // Ctrl-C and the close button

  std::deque<uint16_t> keys_;
  const Console* watched_ = nullptr;
  LastScreen last_screen_;  // of the watched console
  GridView* grid_view_ = nullptr;  // shown instead of the console when set
  TextGrid grid_;
  win32::ConsoleCells shown_{};
  bool shown_valid_ = false;
  int cursor_col_ = 0, cursor_row_ = 0;  // as last set, 1-based; 0: not yet
  unsigned bells_seen_ = 0;
  int visible_rows_ = Console::kRows;
};

}  // namespace platform
