// The 80x25 text screen as the programs see it: cells of a code page 437
// character and an attribute byte, a text window, a cursor and the current
// attribute. Everything is in memory; a Display puts it on a real terminal.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// What gettextinfo reports. Window coordinates are absolute and 1-based,
// the cursor is relative to the window.
struct TextInfo {
  int winleft = 1, wintop = 1, winright = 80, winbottom = 25;
  uint8_t attribute = 0x07;
  int curx = 1, cury = 1;
};

class Console {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;
  using Row = std::array<Cell, kCols>;

  Console();

  // Window and cursor; coordinates taken and returned relative to the window.
  void window(int left, int top, int right, int bottom);
  void gotoxy(int x, int y);
  int wherex() const;
  int wherey() const;

  void clrscr();
  void clreol();
  void delline();

  void textcolor(int c);
  void textbackground(int c);
  void textattr(int a);
  TextInfo gettextinfo() const;

  // Formatted output at the cursor; bytes 7, 8, 10 and 13 act as controls.
  // Returns the number of bytes written.
  int cprintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int vcprintf(const char* fmt, va_list ap);
  // The same rules for bytes already formatted (may hold any byte but NUL's meaning is a glyph).
  int cputs(std::string_view bytes);

  // From now on, every byte given to cprintf and cputs is also kept as it
  // was given: what a program writes before it has a screen goes out as
  // those bytes, not as the rows they would have made.
  void keep_transcript() { transcript_.emplace(); }
  std::string_view transcript() const { return transcript_ ? std::string_view(*transcript_) : std::string_view(); }

  // Plain standard output: written at the cursor over the whole screen,
  // keeping the attributes of the cells it writes.
  void put_stdout(std::string_view bytes);

  // Absolute, 1-based access for displays and tests.
  const Cell& cell(int col, int row) const;
  // Stores a cell as the PC's video memory took it: any character, the
  // control codes included, at an absolute position; outside the screen: ignored.
  void put_cell(int col, int row, Cell c);
  // The characters of one row (absolute row), 80 bytes.
  std::string row_text(int row) const;
  // The cells of one row (absolute row).
  Row row_cells(int row) const;

  // Rows pushed off the top of the screen: by a scroll of a window as wide
  // as the screen that starts on row 1, or of standard output. Counted since
  // start; the last kRows of them are kept, so that a display can leave
  // behind what scrolled out of its sight.
  uint64_t rows_scrolled_off() const { return scrolled_off_; }
  // Those pushed off after the first `count`, oldest first (the kept ones only).
  std::vector<Row> rows_scrolled_off_since(uint64_t count) const;
  // Absolute cursor position.
  int cursor_col() const;
  int cursor_row() const;

  // Bell requests since start; a display sounds the new ones.
  unsigned bell_count() const { return bells_; }
  // Bumped by every change to cells or cursor; lets a display skip idle passes.
  uint64_t generation() const { return generation_; }

 private:
  void put_byte(uint8_t b);
  void scroll_window_up();
  void top_row_leaves();
  Cell& at(int col, int row);

  std::array<Cell, kCols * kRows> cells_{};
  int left_ = 1, top_ = 1, right_ = kCols, bottom_ = kRows;
  int x_ = 1, y_ = 1;  // relative to the window
  uint8_t attr_ = 0x07;
  unsigned bells_ = 0;
  uint64_t generation_ = 0;
  std::optional<std::string> transcript_;
  std::array<Row, kRows> off_top_{};  // the last rows pushed off, by count modulo kRows
  uint64_t scrolled_off_ = 0;
};

}  // namespace platform
