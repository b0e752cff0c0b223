#include "platform/console.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace platform {

namespace {
constexpr uint8_t kBell = 7, kBackspace = 8, kTab = 9, kLineFeed = 10, kReturn = 13;
}

Console::Console() = default;

// Rows lie one after another, so column 3 of row 2 is index kCols + 2. Nothing is checked here:
// callers must pass a position on the screen.
Cell& Console::at(int col, int row) { return cells_[static_cast<size_t>((row - 1) * kCols + (col - 1))]; }

// A position off the screen reads the nearest edge cell, whereas put_cell ignores such a position.
const Cell& Console::cell(int col, int row) const {
  col = std::clamp(col, 1, kCols);
  row = std::clamp(row, 1, kRows);
  return cells_[static_cast<size_t>((row - 1) * kCols + (col - 1))];
}

void Console::put_cell(int col, int row, Cell c) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  at(col, row) = c;
  ++generation_;
}

std::string Console::row_text(int row) const {
  std::string text(kCols, ' ');
  for (int c = 1; c <= kCols; ++c) text[static_cast<size_t>(c - 1)] = static_cast<char>(cell(c, row).ch);
  return text;
}

Console::Row Console::row_cells(int row) const {
  Row cells;
  for (int c = 1; c <= kCols; ++c) cells[static_cast<size_t>(c - 1)] = cell(c, row);
  return cells;
}

std::vector<Console::Row> Console::rows_scrolled_off_since(uint64_t count) const {
  const uint64_t kept = std::min<uint64_t>(scrolled_off_, kRows);
  std::vector<Row> rows;
  for (uint64_t n = std::max(count, scrolled_off_ - kept); n < scrolled_off_; ++n) rows.push_back(off_top_[n % kRows]);
  return rows;
}

void Console::top_row_leaves() {
  off_top_[scrolled_off_ % kRows] = row_cells(1);
  ++scrolled_off_;
}

int Console::cursor_col() const { return left_ + x_ - 1; }
int Console::cursor_row() const { return top_ + y_ - 1; }

// An impossible window is ignored whole, leaving the old one and its cursor. A valid one homes the
// cursor but clears nothing.
void Console::window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kCols || bottom > kRows || right < left || bottom < top) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  x_ = 1;
  y_ = 1;
  ++generation_;
}

// Takes window coordinates: in a window from column 10 to 20, x may be 1 to 11. Anything outside
// is ignored, not clamped.
void Console::gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > right_ - left_ + 1 || y > bottom_ - top_ + 1) return;
  x_ = x;
  y_ = y;
  ++generation_;
}

int Console::wherex() const { return x_; }
int Console::wherey() const { return y_; }

// Plain standard output can leave the cursor outside the window; the window
// operations take it back to the nearest cell inside so that they never draw
// outside their window.
static void clamp_into(int& x, int& y, int width, int height) {
  x = std::clamp(x, 1, width);
  y = std::clamp(y, 1, height);
}

void Console::clrscr() {
  for (int r = top_; r <= bottom_; ++r)
    for (int c = left_; c <= right_; ++c) at(c, r) = Cell{' ', attr_};
  x_ = 1;
  y_ = 1;
  ++generation_;
}

void Console::clreol() {
  clamp_into(x_, y_, right_ - left_ + 1, bottom_ - top_ + 1);
  const int row = top_ + y_ - 1;
  for (int c = left_ + x_ - 1; c <= right_; ++c) at(c, row) = Cell{' ', attr_};
  ++generation_;
}

void Console::delline() {
  clamp_into(x_, y_, right_ - left_ + 1, bottom_ - top_ + 1);
  // Going downwards, each row is copied before it is overwritten. On the window's bottom row
  // nothing moves and the row is only blanked.
  for (int r = top_ + y_ - 1; r < bottom_; ++r)
    for (int c = left_; c <= right_; ++c) at(c, r) = at(c, r + 1);
  for (int c = left_; c <= right_; ++c) at(c, bottom_) = Cell{' ', attr_};
  ++generation_;
}

// Bits 4-6 hold the background, so they survive here; the blink bit belongs to the foreground.
// With 0x17 set, colour 0x84 gives 0x94.
void Console::textcolor(int c) { attr_ = static_cast<uint8_t>((attr_ & 0x70) | (c & 0x8F)); }
void Console::textbackground(int c) { attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((c << 4) & 0x70)); }
void Console::textattr(int a) { attr_ = static_cast<uint8_t>(a); }

TextInfo Console::gettextinfo() const {
  TextInfo info;
  info.winleft = left_;
  info.wintop = top_;
  info.winright = right_;
  info.winbottom = bottom_;
  info.attribute = attr_;
  info.curx = x_;
  info.cury = y_;
  return info;
}

int Console::cprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int n = vcprintf(fmt, ap);
  va_end(ap);
  return n;
}

int Console::vcprintf(const char* fmt, va_list ap) {
  // Measuring the text uses up an argument list, so it runs on a copy and leaves ap for the real
  // formatting.
  va_list probe;
  va_copy(probe, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, probe);
  va_end(probe);
  if (n < 0) return n;
  // One byte more than the text, for the terminating zero that vsnprintf writes; it is not passed
  // on to cputs.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap);
  return cputs(std::string_view(text.data(), static_cast<size_t>(n)));
}

int Console::cputs(std::string_view bytes) {
  if (transcript_) transcript_->append(bytes);
  for (char b : bytes) put_byte(static_cast<uint8_t>(b));
  return static_cast<int>(bytes.size());
}

void Console::scroll_window_up() {
  if (top_ == 1 && left_ == 1 && right_ == kCols) top_row_leaves();
  for (int r = top_; r < bottom_; ++r)
    for (int c = left_; c <= right_; ++c) at(c, r) = at(c, r + 1);
  for (int c = left_; c <= right_; ++c) at(c, bottom_) = Cell{' ', attr_};
}

void Console::put_byte(uint8_t b) {
  const int width = right_ - left_ + 1;
  const int height = bottom_ - top_ + 1;
  clamp_into(x_, y_, width, height);
  auto line_feed = [&] {
    if (y_ < height)
      ++y_;
    else
      scroll_window_up();
  };
  switch (b) {
    case kBell:
      ++bells_;
      break;
    case kBackspace:
      if (x_ > 1) --x_;
      break;
    case kLineFeed:
      line_feed();
      break;
    case kReturn:
      x_ = 1;
      break;
    // A tab has no case of its own here, so it is stored as a character like any other byte.
    default:
      at(left_ + x_ - 1, top_ + y_ - 1) = Cell{b, attr_};
      // The wrap comes at once, not with the next character: filling the window's bottom right
      // cell already scrolls it.
      if (++x_ > width) {
        x_ = 1;
        line_feed();
      }
      break;
  }
  ++generation_;
}

// Standard output as DOS wrote it: at the cursor, over the whole screen
// whatever the window, and without an attribute of its own (the cells keep
// theirs). C's text mode turns '\n' into CR LF; a tab moves to the next
// multiple of 8 with blanks, as the DOS console did; at the bottom the whole
// screen scrolls, the new row taking the attribute under the cursor.
void Console::put_stdout(std::string_view bytes) {
  int col = std::clamp(cursor_col(), 1, kCols);
  int row = std::clamp(cursor_row(), 1, kRows);
  auto next_row = [&] {
    const uint8_t fill = at(std::min(col, kCols), row).attr;
    col = 1;
    if (row < kRows) {
      ++row;
      return;
    }
    top_row_leaves();
    for (int r = 1; r < kRows; ++r)
      for (int c = 1; c <= kCols; ++c) at(c, r) = at(c, r + 1);
    for (int c = 1; c <= kCols; ++c) at(c, kRows) = Cell{' ', fill};
  };
  auto put_char = [&](uint8_t ch) {
    at(col, row).ch = ch;
    if (++col > kCols) next_row();
  };
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    switch (b) {
      case kBell:
        ++bells_;
        break;
      case kBackspace:
        if (col > 1) --col;
        break;
      case kLineFeed:
        next_row();
        break;
      case kReturn:
        col = 1;
        break;
      case kTab:
        do put_char(' ');
        while (col != 1 && (col - 1) % 8 != 0);
        break;
      default:
        put_char(b);
        break;
    }
  }
  x_ = col - left_ + 1;
  y_ = row - top_ + 1;
  ++generation_;
}

}  // namespace platform
