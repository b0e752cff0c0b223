#include "platform/win32/console_terminal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "platform/win32/console_keys.h"

namespace platform {

namespace {

// What the emergency restore may touch: it runs on the console control
// handler's thread (win32/console_control.h), which can reach nothing but
// statics; there is one console per process. Everything else lives in the
// Terminal object.
struct ConsoleState {
  HANDLE original_out = nullptr;  // the screen buffer to switch back to
  HANDLE in = nullptr;
  DWORD in_mode = 0;
  std::atomic<bool> active{false};
  Terminal* terminal = nullptr;
};
ConsoleState g_ctl;

constexpr size_t kKeyQueueLimit = 4096;
constexpr int kInputRecords = 64;

void emergency_restore() {
  if (!g_ctl.active) return;
  SetConsoleActiveScreenBuffer(g_ctl.original_out);
  SetConsoleMode(g_ctl.in, g_ctl.in_mode);
}

void restore_at_exit() {
  if (g_ctl.terminal) g_ctl.terminal->restore();
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " (Windows error " + std::to_string(GetLastError()) + ")");
}

void write_wide(HANDLE out, const std::wstring& text) {
  DWORD done = 0;
  for (size_t at = 0; at < text.size(); at += done) {
    if (!WriteConsoleW(out, text.data() + at, static_cast<DWORD>(text.size() - at), &done, nullptr) || done == 0)
      return;
  }
}

}  // namespace

Terminal::Terminal(MonotonicTickClock& clock, TerminalOptions options) : clock_(clock), options_(options) {
  if (g_ctl.terminal) throw std::runtime_error("a console is already in use");
  in_ = GetStdHandle(STD_INPUT_HANDLE);
  original_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (in_ == INVALID_HANDLE_VALUE || !in_ || !GetConsoleMode(in_, &original_in_mode_))
    throw std::runtime_error("standard input is not a console");
  if (original_out_ == INVALID_HANDLE_VALUE || !original_out_ || !GetConsoleMode(original_out_, &mode))
    throw std::runtime_error("standard output is not a console");

  screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen_ == INVALID_HANDLE_VALUE) fail("cannot make a console screen buffer");
  try {
    stops_ = std::make_unique<win32::StopRequests>(emergency_restore);
  } catch (...) {
    CloseHandle(screen_);
    throw;
  }
  g_ctl.original_out = original_out_;
  g_ctl.in = in_;
  g_ctl.in_mode = original_in_mode_;
  g_ctl.terminal = this;

  // The buffer exactly 80 x 25 and the window all of it: the window first
  // made as small as it goes, since a buffer may never be smaller than it.
  SMALL_RECT tiny{0, 0, 0, 0};
  SetConsoleWindowInfo(screen_, TRUE, &tiny);
  SetConsoleScreenBufferSize(screen_, COORD{Console::kCols, Console::kRows});
  SMALL_RECT full{0, 0, Console::kCols - 1, Console::kRows - 1};
  SetConsoleWindowInfo(screen_, TRUE, &full);
  if (!SetConsoleActiveScreenBuffer(screen_)) {
    CloseHandle(screen_);
    stops_.reset();
    g_ctl.terminal = nullptr;
    fail("cannot show a console screen buffer");
  }
  g_ctl.active = true;
  // Keys as they are pressed, window size changes as events, Ctrl-C as a
  // control event; no mouse, and no Quick Edit, whose selection would stop
  // every write to the console until it ends.
  SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  FlushConsoleInputBuffer(in_);
  // The farewell and start-up messages are UTF-8.
  original_output_cp_ = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(restore_at_exit) == 0;
  ours_ = true;
  measure();
}

Terminal::~Terminal() {
  const bool keep = options_.keep_last_screen && ours_ && watched_ && std::uncaught_exceptions() == 0;
  restore();
  if (keep) leave_last_screen();
  CloseHandle(screen_);
  stops_.reset();
  g_ctl.terminal = nullptr;
}

// Each row's cells put on the cursor's line of the original buffer with
// their attributes (as shown: blink dropped), then a line end in the
// buffer's own attribute, which scrolls it where needed.
void Terminal::leave_last_screen() {
  for (const Console::Row& row : last_screen_.rows(*watched_)) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(original_out_, &info)) return;
    CHAR_INFO cells[Console::kCols];
    for (size_t i = 0; i < row.size(); ++i) {
      const win32::ConsoleCell c = win32::console_cell_of(row[i]);
      cells[i].Char.UnicodeChar = static_cast<WCHAR>(c.glyph);
      cells[i].Attributes = c.attributes;
    }
    const SHORT y = info.dwCursorPosition.Y;
    SMALL_RECT region{0, y, Console::kCols - 1, y};
    WriteConsoleOutputW(original_out_, cells, COORD{Console::kCols, 1}, COORD{0, 0}, &region);
    write_wide(original_out_, L"\r\n");
  }
}

void Terminal::restore() {
  if (!ours_) return;
  ours_ = false;
  g_ctl.active = false;
  SetConsoleActiveScreenBuffer(original_out_);
  SetConsoleMode(in_, original_in_mode_);
  // The handler stays: a second Ctrl-C while the program unwinds ends it.
}

int Terminal::termination_signal() const { return stops_ ? stops_->signal() : 0; }

bool Terminal::stop_requested() {
  const int sig = termination_signal();
  if (!sig) return false;
  restore();
  if (std::uncaught_exceptions() == 0) throw TerminationRequested(sig);
  return true;
}

void Terminal::measure() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen_, &info)) return;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  // A window one row short hides the last row; the programs keep out of it.
  visible_rows_ = rows == Console::kRows - 1 ? rows : Console::kRows;
}

void Terminal::present(const Console& console) {
  if (!ours_) return;
  if (!watched_) watched_ = &console;
  win32::ConsoleCells wanted;
  win32::console_cells_of(console, wanted);
  show(wanted);
  if (console.cursor_col() != cursor_col_ || console.cursor_row() != cursor_row_) {
    cursor_col_ = console.cursor_col();
    cursor_row_ = console.cursor_row();
    SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(cursor_col_ - 1), static_cast<SHORT>(cursor_row_ - 1)});
  }
  if (console.bell_count() != bells_seen_) {
    bells_seen_ = console.bell_count();
    write_wide(screen_, L"\a");
    cursor_col_ = 0;  // set again next time, wherever the bell left it
  }
  if (&console == watched_ && shown_valid_) last_screen_.shown(console);
}

// The view drawn in the rows in sight, without a cursor (in our screen
// buffer only: the one given back keeps its own).
void Terminal::present_grid() {
  if (!ours_) return;
  if (grid_.cols() != Console::kCols || grid_.rows() != visible_rows_) grid_.reset(Console::kCols, visible_rows_);
  grid_view_->draw(grid_);
  win32::ConsoleCells wanted;
  win32::console_cells_of(grid_, wanted);
  show(wanted);
  CONSOLE_CURSOR_INFO cursor{};
  if (GetConsoleCursorInfo(screen_, &cursor) && cursor.bVisible) {
    cursor.bVisible = FALSE;
    SetConsoleCursorInfo(screen_, &cursor);
  }
}

// Only the rectangle of cells that changed is written.
void Terminal::show(const win32::ConsoleCells& wanted) {
  win32::CellRect r{0, 0, Console::kCols - 1, Console::kRows - 1};
  const bool changed = !shown_valid_ || win32::changed_rect(shown_, wanted, r);
  if (changed) {
    std::vector<CHAR_INFO> cells(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
      cells[i].Char.UnicodeChar = static_cast<WCHAR>(wanted[i].glyph);
      cells[i].Attributes = wanted[i].attributes;
    }
    SMALL_RECT region{static_cast<SHORT>(r.left), static_cast<SHORT>(r.top), static_cast<SHORT>(r.right),
                      static_cast<SHORT>(r.bottom)};
    if (WriteConsoleOutputW(screen_, cells.data(), COORD{Console::kCols, Console::kRows},
                            COORD{static_cast<SHORT>(r.left), static_cast<SHORT>(r.top)}, &region)) {
      shown_ = wanted;
      shown_valid_ = true;
    }
  }
}

void Terminal::refresh_view() {
  if (grid_view_)
    present_grid();
  else if (watched_)
    present(*watched_);
}

// Everything the console input holds: key presses become keys, a new
// window size is measured and the screen written again; the rest (focus,
// menu, mouse) is dropped.
void Terminal::read_input() {
  INPUT_RECORD records[kInputRecords];
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return;
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, records, kInputRecords, &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        measure();
        shown_valid_ = false;
        continue;
      }
      if (r.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& k = r.Event.KeyEvent;
      const win32::ConsoleKeyEvent e{k.bKeyDown != 0, k.wVirtualKeyCode, k.wVirtualScanCode,
                                     static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState};
      const std::optional<uint16_t> key = win32::bios_key_of(e);
      if (!key) continue;
      for (WORD n = 0; n < std::max<WORD>(k.wRepeatCount, 1) && keys_.size() < kKeyQueueLimit; ++n)
        keys_.push_back(*key);
    }
  }
}

int Terminal::peek() {
  if (stop_requested()) return 0;
  if (ours_) read_input();
  refresh_view();
  if (keys_.empty()) return 0;
  return keys_.front() ? keys_.front() : -1;
}

uint16_t Terminal::read() {
  for (;;) {
    if (stop_requested()) return 0x011B;
    if (!ours_) throw std::logic_error("key read after the console was given back");
    read_input();
    if (!keys_.empty()) {
      const uint16_t v = keys_.front();
      keys_.pop_front();
      return v;
    }
    wait(std::nullopt);
  }
}

void Terminal::wait(std::optional<int32_t> deadline) { sleep(deadline, true); }

void Terminal::wait_for_line(std::optional<int32_t> deadline) { sleep(deadline, false); }

// One wait over the console input, the wake-up event and the lines, again
// and again until something ends it. Keys typed meanwhile are read and
// queued either way, so that a wait that lets them be does not spin on them.
void Terminal::sleep(std::optional<int32_t> deadline, bool keys_end_it) {
  if (stop_requested()) return;
  if (ours_) {
    read_input();
    refresh_view();
    if (keys_end_it && !keys_.empty()) return;
  } else if (!deadline && lines().empty()) {
    throw std::logic_error("wait for nothing: the console is given back");
  }
  for (;;) {
    std::optional<LineService::Time> until;
    if (deadline) {
      const auto left = clock_.until(*deadline);
      if (left <= std::chrono::nanoseconds::zero()) return;
      until = std::chrono::steady_clock::now() + left;
    }
    const HANDLE handles[2] = {stops_->event(), in_};
    const std::span<const HANDLE> watched(handles, ours_ ? 2 : 1);
    const LineService::Woken woken = lines().sleep(watched, until);
    if (stop_requested()) return;
    if (ours_) {
      const size_t before = keys_.size();
      read_input();
      refresh_view();
      if (keys_end_it && keys_.size() > before) return;
    }
    if (woken.news) return;
  }
}

}  // namespace platform
