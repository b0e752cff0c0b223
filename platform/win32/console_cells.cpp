/*
 * Flattens a console or a text grid into one array of glyphs and attributes, and finds the
 * rectangle that covers every difference between two such arrays. Both conversions use the same
 * row-by-row index, which changed_rect() relies on.
 */
#include "platform/win32/console_cells.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform::win32 {

ConsoleCell console_cell_of(Cell c) {
  return {static_cast<char16_t>(cp437::to_unicode(c.ch)), static_cast<uint16_t>(c.attr & 0x7F)};
}

void console_cells_of(const Console& console, ConsoleCells& out) {
  // Rows and columns count from 1 here, the array from 0: column 3 of row 2 lands at 80 + 2 = 82.
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kCols; ++col)
      out[static_cast<size_t>((row - 1) * Console::kCols + (col - 1))] = console_cell_of(console.cell(col, row));
}

void console_cells_of(const TextGrid& grid, ConsoleCells& out) {
  for (int row = 1; row <= Console::kRows; ++row)
    for (int col = 1; col <= Console::kCols; ++col) {
      const GridCell& c = grid.cell(col, row);
      // The range is tested before the cast, which would cut 0x1F600 to 0xF600, a different
      // character.
      const bool shows = c.ch < 0x10000 && one_column_wide(c.ch);
      out[static_cast<size_t>((row - 1) * Console::kCols + (col - 1))] = {
          shows ? static_cast<char16_t>(c.ch) : u'?', static_cast<uint16_t>(c.attr & 0x7F)};
    }
}

bool changed_rect(const ConsoleCells& shown, const ConsoleCells& wanted, CellRect& out) {
  // Starts inside out, so the first difference sets all four edges, and right stays -1 if there is
  // none.
  CellRect r{Console::kCols, Console::kRows, -1, -1};
  for (int row = 0; row < Console::kRows; ++row) {
    for (int col = 0; col < Console::kCols; ++col) {
      const size_t i = static_cast<size_t>(row * Console::kCols + col);
      if (shown[i] == wanted[i]) continue;
      r.left = std::min(r.left, col);
      r.right = std::max(r.right, col);
      r.top = std::min(r.top, row);
      r.bottom = std::max(r.bottom, row);
    }
  }
  if (r.right < 0) return false;
  out = r;
  return true;
}

}  // namespace platform::win32
