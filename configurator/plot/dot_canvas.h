// Points and lines in a grid of cells, each cell a few dots: braille's 2 x 4
// (U+2800 to U+28FF), the half blocks' 1 x 2, or ASCII's 1 x 3 (' - . : |).
// A cell takes the colour of the trace that drew in it last, so a trace
// drawn after another is on top of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/grid_screen.h"

namespace configurator::plot {

class DotCanvas {
 public:
  DotCanvas(int cols, int rows, platform::GridGlyphs glyphs);

  // In dots: x from the left, y from the top.
  int width() const { return cols_ * dots_x_; }
  int height() const { return rows_ * dots_y_; }
  int dots_x() const { return dots_x_; }
  int dots_y() const { return dots_y_; }

  // One dot; outside the canvas nothing.
  void dot(int x, int y, int trace);
  // A straight line between two points in dots, as far as it lies on the canvas.
  void line(double x0, double y0, double x1, double y1, int trace);

  struct Shown {
    char32_t ch = U' ';
    int trace = -1;  // none: an empty cell
  };
  // Cell (col, row), 0-based.
  Shown cell(int col, int row) const;

 private:
  int cols_, rows_, dots_x_, dots_y_;
  platform::GridGlyphs glyphs_;
  std::vector<uint8_t> bits_;   // a cell's dots, bit per dot, column by column
  std::vector<int8_t> owner_;   // the trace that drew last in a cell
};

}  // namespace configurator::plot
