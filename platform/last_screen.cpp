#include "platform/last_screen.h"

#include <algorithm>

namespace platform {

namespace {
bool blank(uint8_t ch) { return ch == 0x00 || ch == ' ' || ch == 0xFF; }
}  // namespace

void LastScreen::shown(const Console& console) {
  if (any_shown_ && console.generation() == generation_) return;  // drawn again, not changed
  scrolled_before_ = any_shown_ ? scrolled_at_last_ : console.rows_scrolled_off();
  scrolled_at_last_ = console.rows_scrolled_off();
  generation_ = console.generation();
  any_shown_ = true;
}

std::vector<Console::Row> LastScreen::rows(const Console& console) {
  // A change not shown yet is the last one all the same.
  shown(console);
  std::vector<Console::Row> rows = console.rows_scrolled_off_since(scrolled_before_);
  int last = std::clamp(console.cursor_row() - 1, 0, Console::kRows);
  for (int r = Console::kRows; r > last; --r) {
    bool used = false;
    for (int c = 1; c <= Console::kCols && !used; ++c) used = !blank(console.cell(c, r).ch);
    if (used) {
      last = r;
      break;
    }
  }
  for (int r = 1; r <= last; ++r) rows.push_back(console.row_cells(r));
  return rows;
}

}  // namespace platform
