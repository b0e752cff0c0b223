#include "platform/screen_glyphs.h"

#include <algorithm>

namespace platform {

namespace {

constexpr int kCols = Console::kCols, kRows = Console::kRows;

bool console_control(char c) { return c == '\a' || c == '\b' || c == '\n' || c == '\r'; }
// Plain standard output also expands tabs.
bool stdout_control(char c) { return console_control(c) || c == '\t'; }

struct Place {
  int col, row;     // absolute: where the next character goes
  bool scrolls;     // writing there scrolls it up by one row
};

// Writes the runs without controls with `plain`, and each control byte as a
// blank that `plain` moves on from exactly as from a character; the cell it
// took then gets the byte's glyph, in the attribute `attr_at` gives.
template <typename IsControl, typename Plain, typename NextPlace, typename AttrAt>
void put_with(Console& con, std::string_view text, IsControl is_control, Plain plain, NextPlace next_place,
              AttrAt attr_at) {
  while (!text.empty()) {
    size_t n = 0;
    while (n < text.size() && !is_control(text[n])) ++n;
    plain(text.substr(0, n));
    if (n == text.size()) return;
    const Place at = next_place();
    const uint8_t attr = attr_at(at);
    plain(" ");
    con.put_cell(at.col, at.scrolls ? at.row - 1 : at.row, Cell{static_cast<uint8_t>(text[n]), attr});
    text.remove_prefix(n + 1);
  }
}

}  // namespace

void put_glyphs(Console& con, std::string_view text) {
  put_with(
      con, text, console_control, [&](std::string_view s) { con.cputs(s); },
      [&] {
        // A cursor outside the window is first taken back inside it.
        const TextInfo w = con.gettextinfo();
        const int width = w.winright - w.winleft + 1, height = w.winbottom - w.wintop + 1;
        const int x = std::clamp(w.curx, 1, width), y = std::clamp(w.cury, 1, height);
        return Place{w.winleft + x - 1, w.wintop + y - 1, x == width && y == height};
      },
      [&](const Place&) { return con.gettextinfo().attribute; });
}

void put_stdout_glyphs(Console& con, std::string_view text) {
  put_with(
      con, text, stdout_control, [&](std::string_view s) { con.put_stdout(s); },
      [&] {
        const int col = std::clamp(con.cursor_col(), 1, kCols), row = std::clamp(con.cursor_row(), 1, kRows);
        return Place{col, row, col == kCols && row == kRows};
      },
      [&](const Place& at) { return con.cell(at.col, at.row).attr; });
}

}  // namespace platform
