#include "flashprog/screen_text.h"

namespace flashprog {

namespace {
bool acts_as_control(char c) { return c == '\a' || c == '\b' || c == '\n' || c == '\r'; }
}  // namespace

void put_glyphs(platform::Console& con, std::string_view text) {
  while (!text.empty()) {
    size_t plain = 0;
    while (plain < text.size() && !acts_as_control(text[plain])) ++plain;
    con.cputs(text.substr(0, plain));
    if (plain == text.size()) return;
    // A blank takes the cell and moves the cursor on exactly as a character
    // would; then the cell gets the control byte's glyph.
    int col = con.cursor_col(), row = con.cursor_row();
    const uint8_t attr = con.gettextinfo().attribute;
    con.cputs(" ");
    // Written in the last column of the bottom row: the screen scrolled up under it.
    if (col == platform::Console::kCols && con.cursor_row() == row) --row;
    con.put_cell(col, row, platform::Cell{static_cast<uint8_t>(text[plain]), attr});
    text.remove_prefix(plain + 1);
  }
}

}  // namespace flashprog
