// The one-line editor of every prompt: the text is shown and edited on row 24
// until Enter or Esc, with insert/overwrite, both-side deletion, a set of
// allowed characters, a maximum length and the leading-minus key.
#pragma once

#include <span>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace configurator {

class LineEditor {
 public:
  LineEditor(platform::Console& console, platform::Keyboard& keyboard, platform::Display& display)
      : console_(console), keyboard_(keyboard), display_(display) {}

  // Edits the NUL-terminated text in `s` in place. `legal` lists the
  // characters that may be typed (empty: every code 32..255). Returns 1 on
  // Enter, 0 on Esc (the text is then empty). The minus key may go one
  // character beyond `maxlength`, so the buffer needs maxlength + 2 bytes; a
  // smaller buffer lowers the maximum instead of being overrun.
  int editstring(std::span<char> s, const char* legal, int maxlength);

 private:
  int read_key();

  platform::Console& console_;
  platform::Keyboard& keyboard_;
  platform::Display& display_;
};

}  // namespace configurator
