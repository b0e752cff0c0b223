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

// The screen ends on the last row the terminal shows (one row short on an
// 80 x 24 terminal), so that the message area and the scrolling of the whole
// screen stop there and nothing written is out of sight. A shrink takes the
// area up by a row when its last row holds text or the cursor.
void MessageArea::fit_to_screen() {
  const int bottom = std::clamp(display_.visible_rows(), platform::Console::kRows - 1, platform::Console::kRows);
  const int old_bottom = con_.gettextinfo().winbottom;
  if (bottom == old_bottom) return;
  int x = con_.wherex(), y = con_.wherey();
  if (bottom < old_bottom && (y > bottom || con_.row_text(old_bottom) != std::string(platform::Console::kCols, ' '))) {
    con_.gotoxy(1, 8);
    con_.delline();
    y = std::max(y - 1, 8);
  }
  con_.window(1, 1, platform::Console::kCols, bottom);
  con_.gotoxy(x, std::min(y, bottom));
}

void MessageArea::rollscreen() {
  fit_to_screen();
  int y = con_.wherey();
  if (y < con_.gettextinfo().winbottom - 1) return;
  int x = con_.wherex();
  con_.gotoxy(1, 8);
  con_.delline();
  con_.gotoxy(x, y - 1);
}

}  // namespace flashprog
