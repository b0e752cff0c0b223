/*
 * Draws traces into a bit mask and an owner per cell; a mask becomes a character only when its
 * cell is read. The glyph set given at construction fixes how many dots a cell has and which bit
 * each one sets. Lines are cut to the canvas, then drawn dot by dot. Bits add up across traces,
 * while the last trace to touch a cell owns the whole of it.
 */
#include "configurator/plot/dot_canvas.h"

#include <algorithm>
#include <cmath>

namespace configurator::plot {

namespace {

using platform::GridGlyphs;

// Braille's dot numbers by (x, y) within a cell: 1 2 3 7 down the left
// column, 4 5 6 8 down the right.
constexpr uint8_t kBrailleBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

char32_t ascii_of(uint8_t bits) {
  switch (bits) {
    case 0: return U' ';
    case 1: return U'\'';  // top
    case 2: return U'-';   // middle
    case 4: return U'.';   // bottom
    case 5: return U':';   // top and bottom
    default: return U'|';  // two next to each other, or all three
  }
}

}  // namespace

DotCanvas::DotCanvas(int cols, int rows, GridGlyphs glyphs)
    : cols_(std::max(cols, 0)),
      rows_(std::max(rows, 0)),
      dots_x_(glyphs == GridGlyphs::kBraille ? 2 : 1),
      dots_y_(glyphs == GridGlyphs::kBraille ? 4 : glyphs == GridGlyphs::kBlocks ? 2 : 3),
      glyphs_(glyphs),
      bits_(static_cast<size_t>(cols_) * static_cast<size_t>(rows_), 0),
      owner_(bits_.size(), -1) {}

void DotCanvas::dot(int x, int y, int trace) {
  // Tested before the division, which would turn -1 / 2 into 0 and put the dot in the first
  // column.
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  const size_t i = static_cast<size_t>(y / dots_y_) * static_cast<size_t>(cols_) + static_cast<size_t>(x / dots_x_);
  const int dx = x % dots_x_, dy = y % dots_y_;
  bits_[i] |= glyphs_ == GridGlyphs::kBraille ? kBrailleBit[dx][dy] : static_cast<uint8_t>(1u << dy);
  owner_[i] = static_cast<int8_t>(trace);
}

void DotCanvas::line(double x0, double y0, double x1, double y1, int trace) {
  // Cut to the dots' middles (Liang and Barsky), so that a line far off the
  // canvas costs nothing.
  const double lo_x = 0, hi_x = width() - 1, lo_y = 0, hi_y = height() - 1;
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo_x, hi_x - x0, y0 - lo_y, hi_y - y0};
  // Each edge narrows the part [t0, t1] of the line that is kept: a negative p enters at r, a
  // positive one leaves there. On a width of 10, a level line from x = -10 to 10 gets t0 = 0.5 and
  // t1 = 0.95, so x runs from 0 to 9.
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return;
  }
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy, bx = x0 + t1 * dx, by = y0 + t1 * dy;
  // One step per dot along the longer direction, so neighbouring dots leave no gap; a single point
  // has 0 steps and still draws its one dot.
  const int steps = static_cast<int>(std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay))));
  for (int s = 0; s <= steps; ++s) {
    const double f = steps ? static_cast<double>(s) / steps : 0;
    dot(static_cast<int>(std::lround(ax + f * (bx - ax))), static_cast<int>(std::lround(ay + f * (by - ay))), trace);
  }
}

DotCanvas::Shown DotCanvas::cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return {};
  const size_t i = static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col);
  const uint8_t b = bits_[i];
  if (!b) return {};
  switch (glyphs_) {
    // The masks in kBrailleBit follow Unicode's own bit order, so adding them to U+2800 gives the
    // character.
    case GridGlyphs::kBraille: return {static_cast<char32_t>(0x2800 + b), owner_[i]};
    case GridGlyphs::kBlocks: return {b == 1 ? U'\u2580' : b == 2 ? U'\u2584' : U'\u2588', owner_[i]};
    case GridGlyphs::kAscii: break;
  }
  return {ascii_of(b), owner_[i]};
}

}  // namespace configurator::plot
