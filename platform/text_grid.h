// A screen of any size whose cells hold any Unicode character one column
// wide and the PC's attribute byte: what a program draws that the 80x25
// console of code page 437 cannot hold (a plot of braille dots on a large
// terminal). A GridScreen (platform/grid_screen.h) shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct GridCell {
  char32_t ch = U' ';
  uint8_t attr = 0x07;
  bool operator==(const GridCell&) const = default;
};

class TextGrid {
 public:
  TextGrid() = default;
  TextGrid(int cols, int rows) { reset(cols, rows); }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // A new size, every cell a blank in `attr`.
  void reset(int cols, int rows, uint8_t attr = 0x07);

  // Absolute, 1-based; outside the grid a blank, and a put is ignored.
  const GridCell& cell(int col, int row) const;
  void put(int col, int row, GridCell c);
  // UTF-8 text from (col, row) on, one cell a character, cut at the row's
  // end; a byte that is no part of a well-formed character, and a character
  // that is not one column wide (a control, a combining mark, a wide one),
  // shows as '?'. Returns the column after the text.
  int put_text(int col, int row, std::string_view utf8, uint8_t attr);
  // One row as UTF-8.
  std::string row_text(int row) const;

  bool operator==(const TextGrid&) const = default;

 private:
  int cols_ = 0, rows_ = 0;
  std::vector<GridCell> cells_;
};

// The characters of UTF-8 text, '?' for what a cell cannot hold (as put_text).
std::u32string grid_characters(std::string_view utf8);
// Whether a terminal shows `ch` in one column.
bool one_column_wide(char32_t ch);

}  // namespace platform
