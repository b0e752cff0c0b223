// The console as plain text lines: what a terminal's normal screen keeps of
// a program's last screen once the program has ended.
#pragma once

#include <string>

#include "platform/console.h"

namespace platform {

// Rows 1 to the last one holding a visible character, and at least the rows
// above the cursor, each without its trailing blanks and ended by CR LF, so
// that what follows starts on the row under them. Characters are the code
// page 437 glyphs in UTF-8, or their nearest ASCII when `utf8` is false;
// colours are left out and no control byte is ever written.
std::string console_as_text(const Console& console, bool utf8);

}  // namespace platform
