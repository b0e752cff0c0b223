#include "flashprog/message_area.h"

#include <algorithm>
#include <string>

#include "platform/screen_glyphs.h"

namespace flashprog {

void MessageArea::say(std::string_view text) {
  constexpr int kLastCol = platform::Console::kCols - 1;  // the cursor never wraps by itself
  constexpr std::string_view kIndent = "          ";
  for (;;) {
    const int room = kLastCol - con_.wherex() + 1;
    size_t n = std::min(text.size(), static_cast<size_t>(std::max(room, 0)));
    if (n < text.size()) {
      size_t blank = text.rfind(' ', n);
      if (blank != std::string_view::npos && blank > 0) n = blank;
    }
    put_glyphs(con_, text.substr(0, n));
    text.remove_prefix(n);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    con_.cprintf("\n\r");
    rollscreen();
    if (text.empty()) return;
    con_.cputs(kIndent);
  }
}

// The area ends on the last row the terminal shows (one row short on an
// 80 x 24 terminal), so that it scrolls there and nothing written is out of
// sight. A shrink takes the area up by a row when its last row holds text or
// the cursor.
void MessageArea::fit_to_screen() {
  using platform::Console;
  const int bottom = std::clamp(display_.visible_rows(), Console::kRows - 1, Console::kRows);
  const platform::TextInfo old = con_.gettextinfo();
  if (old.wintop == kTopRow && old.winbottom == bottom) return;
  const int col = con_.cursor_col();
  int row = con_.cursor_row();
  if (bottom < old.winbottom && (row > bottom || con_.row_text(old.winbottom) != std::string(Console::kCols, ' '))) {
    con_.window(1, kTopRow, Console::kCols, old.winbottom);
    con_.delline();
    row = std::max(row - 1, kTopRow);
  }
  con_.window(1, kTopRow, Console::kCols, bottom);
  con_.gotoxy(col, std::clamp(row, kTopRow, bottom) - kTopRow + 1);
}

void MessageArea::rollscreen() {
  fit_to_screen();
  const int y = con_.wherey();
  const int last = con_.gettextinfo().winbottom - kTopRow + 1;
  if (y < last - 1) return;
  const int x = con_.wherex();
  con_.gotoxy(1, 1);
  con_.delline();
  con_.gotoxy(x, y - 1);
}

}  // namespace flashprog
