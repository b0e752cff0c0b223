// The terminal painter's half for a TextGrid: the same pen, cursor moves and
// last-cell rules as for the console, the grid's own record of what shows.
#include <algorithm>
#include <optional>

#include "platform/cp437.h"
#include "platform/posix/terminal_painter.h"

namespace platform {

// A character of code page 437 as the console's cells show it (line drawing
// from the terminal's own set where it is not UTF-8); any other as UTF-8, or
// as '?' where the terminal is not UTF-8.
TerminalPainter::Glyph TerminalPainter::glyph_of(const GridCell& cell) const {
  const std::optional<uint8_t> code = cp437::from_unicode(cell.ch);
  if (code || !utf8_) return glyph_of(Cell{code.value_or('?'), cell.attr});
  Glyph g;
  cp437::append_utf8(g.bytes, hides(cell.attr) || !one_column_wide(cell.ch) ? U' ' : cell.ch);
  return g;
}

void TerminalPainter::paint(const TextGrid& grid, std::string& out) {
  shown_valid_ = false;  // the console's cells are no longer there
  const bool all = !grid_valid_ || grid_shown_.cols() != grid.cols() || grid_shown_.rows() != grid.rows();
  if (all) {
    if (!pen_known_) reset_attributes(out);
    out += caps_.clear;
    out += caps_.civis;  // a plot has no cursor; leave() shows it again
    cursor_known_ = true;
    cursor_col_ = cursor_row_ = 1;
    grid_shown_.reset(grid.cols(), grid.rows());
  }
  const int cols = std::min(grid.cols(), term_cols_), rows = std::min(grid.rows(), term_rows_);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const GridCell& cell = grid.cell(c, r);
      if (!all && grid_shown_.cell(c, r) == cell) continue;
      put(c, r, look_of(Cell{' ', cell.attr}), glyph_of(cell), out);
      grid_shown_.put(c, r, cell);
    }
  }
  grid_valid_ = true;
}

}  // namespace platform
