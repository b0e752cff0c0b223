#include "configurator/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/screen_glyphs.h"

namespace configurator {

namespace key = platform::key;

namespace {

// Every byte as its glyph, but a line feed as nothing: a title read from a
// file ends with the line feed of its line, and on the PC's screen that only
// moved the cursor down. It still takes its column, so that the cursor
// stands on the character it edits.
void show_text(platform::Console& con, std::string_view text) {
  for (size_t lf; (lf = text.find('\n')) != std::string_view::npos; text.remove_prefix(lf + 1)) {
    put_glyphs(con, text.substr(0, lf));
    con.cputs(" ");
  }
  put_glyphs(con, text);
}

}  // namespace

int LineEditor::read_key() {
  display_.present(console_);
  return platform::getkey(keyboard_);
}

int LineEditor::editstring(std::span<char> s, const char* legal, int maxlength) {
  if (s.size() < 2) return 0;
  const int capacity = static_cast<int>(s.size()) - 1;  // characters the buffer holds
  s[capacity] = '\0';
  maxlength = std::min(maxlength, capacity - 1);
  char* text = s.data();
  int len = static_cast<int>(std::strlen(text));
  int pos = len == 1 ? 1 : 0;
  bool insert = false;
  const bool any_character = legal[0] == '\0';
  int code = 0;

  do {
    console_.gotoxy(1, 24);
    console_.clreol();
    // A title read from a file may hold any byte.
    show_text(console_, text);
    console_.gotoxy(pos + 1, 24);
    code = read_key();

    switch (code) {
      case key::kBackspace:
        if (pos > 0) {
          std::memmove(text + pos - 1, text + pos, static_cast<size_t>(len - pos));
          --pos;
          --len;
        }
        break;
      case key::kEnter:
        break;
      case key::kEsc:
        len = 0;
        break;
      case '-':
        if (text[0] != '-') {
          if (len < capacity) {
            std::memmove(text + 1, text, static_cast<size_t>(len));
            text[0] = '-';
            ++pos;
            ++len;
          }
        } else {
          std::memmove(text, text + 1, static_cast<size_t>(len - 1));
          --len;
          if (pos > 0) --pos;
        }
        break;
      case key::kHome:
        pos = 0;
        break;
      case key::kLeft:
        if (pos > 0) --pos;
        break;
      case key::kRight:
        if (pos < len) ++pos;
        break;
      case key::kEnd:
        pos = len;
        break;
      case key::kIns:
        insert = !insert;
        break;
      case key::kDel:
        if (pos < len) {
          std::memmove(text + pos, text + pos + 1, static_cast<size_t>(len - pos - 1));
          --len;
        }
        break;
      default:
        if (code >= 32 && code <= 255 && (any_character || std::strchr(legal, code) != nullptr) &&
            len < maxlength) {
          if (insert) {
            std::memmove(text + pos + 1, text + pos, static_cast<size_t>(len - pos));
            ++len;
          } else if (pos == len) {
            ++len;
          }
          text[pos] = static_cast<char>(code);
          ++pos;
        }
        break;
    }
    text[len] = '\0';
  } while (code != key::kEnter && code != key::kEsc);

  console_.gotoxy(1, 24);
  console_.clreol();
  return code == key::kEsc ? 0 : 1;
}

}  // namespace configurator
