/*
 * Turns a console's cells into lines of text. The last row to keep is settled first, from the
 * cursor and a search upward from the bottom; then each row up to it is cut after its last visible
 * character and converted byte by byte. The console is only read.
 */
#include "platform/console_text.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform {

namespace {

bool blank(uint8_t ch) { return ch == 0x00 || ch == ' ' || ch == 0xFF; }

// The nearest ASCII of a code page 437 character: lines and corners of the
// box-drawing set as - | +, blocks and shades as #, accented letters as
// their plain letter.
char ascii_of(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  if (blank(ch)) return ' ';
  if (ch == 0xB3 || ch == 0xBA) return '|';
  if (ch == 0xC4 || ch == 0xCD) return '-';
  if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF)) return '#';
  // This range also holds 0xBA, 0xC4 and 0xCD, so the straight lines must be tested before it.
  if (ch >= 0xB4 && ch <= 0xDA) return '+';
  const char32_t u = cp437::to_unicode(ch);
  if (u >= 0xC0 && u <= 0xFF) {
    static constexpr char kBase[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
    // 0x82 is U+00E9, index 41, which gives e.
    return kBase[u - 0xC0];
  }
  return '?';
}

}  // namespace

std::string console_as_text(const Console& console, bool utf8) {
  int last = std::clamp(console.cursor_row() - 1, 0, Console::kRows);
  // With the cursor on row 5, last starts at 4, and text on row 10 raises it to 10.
  for (int r = Console::kRows; r > last; --r) {
    bool visible = false;
    for (int c = 1; c <= Console::kCols && !visible; ++c) visible = !blank(console.cell(c, r).ch);
    if (visible) {
      last = r;
      break;
    }
  }
  std::string out;
  for (int r = 1; r <= last; ++r) {
    int end = Console::kCols;
    while (end > 0 && blank(console.cell(end, r).ch)) --end;
    for (int c = 1; c <= end; ++c) {
      const uint8_t ch = console.cell(c, r).ch;
      if (utf8)
        cp437::append_utf8(out, cp437::to_unicode(ch));
      else
        out += ascii_of(ch);
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace platform
