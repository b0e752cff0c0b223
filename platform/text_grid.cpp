/*
 * Stores a screen as one row-major vector of cells and turns UTF-8 into characters that fill one
 * cell each. put_text() decodes through grid_characters(), which asks one_column_wide() about each
 * character; put() stores what it is given unchecked.
 */
#include "platform/text_grid.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform {

void TextGrid::reset(int cols, int rows, uint8_t attr) {
  // Negative sizes become 0, since the casts below would turn them into huge counts.
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  cells_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(rows_), GridCell{U' ', attr});
}

const GridCell& TextGrid::cell(int col, int row) const {
  // Static, because the caller gets a reference that must outlive the call.
  static const GridCell kOutside{};
  if (col < 1 || row < 1 || col > cols_ || row > rows_) return kOutside;
  return cells_[static_cast<size_t>(row - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(col - 1)];
}

void TextGrid::put(int col, int row, GridCell c) {
  if (col < 1 || row < 1 || col > cols_ || row > rows_) return;
  cells_[static_cast<size_t>(row - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(col - 1)] = c;
}

int TextGrid::put_text(int col, int row, std::string_view utf8, uint8_t attr) {
  for (const char32_t ch : grid_characters(utf8)) {
    // Only the right edge ends the loop: text starting at column -1 loses its first two characters
    // in put() and goes on from column 1.
    if (col > cols_) break;
    put(col++, row, GridCell{ch, attr});
  }
  return col;
}

std::string TextGrid::row_text(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) cp437::append_utf8(out, cell(c, row).ch);
  return out;
}

bool one_column_wide(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;  // controls
  if (ch < 0x300) return ch != 0xAD;                          // Latin, but the soft hyphen
  if (ch >= 0x370 && ch < 0x530) return !(ch >= 0x483 && ch <= 0x489);  // Greek, Cyrillic, not their marks
  // Punctuation, letterlike symbols, arrows, mathematical and technical
  // signs, box drawing, blocks, geometric shapes, braille; not the zero
  // width and direction marks among them.
  if (ch >= 0x2010 && ch < 0x2028) return true;
  if (ch >= 0x2030 && ch < 0x205F) return true;
  if (ch >= 0x2070 && ch < 0x20D0) return true;
  if (ch >= 0x2100 && ch < 0x2300) return true;
  if (ch >= 0x2500 && ch < 0x2600) return true;
  if (ch >= 0x2800 && ch < 0x2900) return true;
  // Whatever no range above accepts, such as CJK, ends up as '?' in grid_characters().
  return false;
}

std::u32string grid_characters(std::string_view utf8) {
  std::u32string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool good = len > 0 && i + len <= utf8.size();
    for (size_t k = 1; good && k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      good = (c & 0xC0) == 0x80;
      ch = (ch << 6) | (c & 0x3F);
    }
    // Overlong forms and surrogates are no well-formed characters.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast holds the smallest value that needs each length: C0 80 decodes to 0, below 0x80, and
    // is refused.
    if (good && (ch < kLeast[len] || ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000))) good = false;
    if (!good) {
      out += U'?';
      ++i;
      continue;
    }
    out += one_column_wide(ch) ? ch : U'?';
    i += len;
  }
  return out;
}

}  // namespace platform
