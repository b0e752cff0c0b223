// Text from outside (names and messages of a message file, the drive's
// answers and replies, file names, device paths and the system's reasons) on
// either program's screen: every byte shows as its code page 437 glyph. The
// console takes the bytes 7, 8, 10 and 13 as bell, backspace and line breaks,
// so a name holding one would ring, or move the cursor, break the line it
// stands in or scroll the banner away.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace platform {

// As cputs: at the cursor, in the current attribute, moving on (and
// wrapping, and scrolling the window) as any character does.
void put_glyphs(Console& con, std::string_view text);

// As put_stdout: at the cursor over the whole screen, keeping the attributes
// of the cells it writes.
void put_stdout_glyphs(Console& con, std::string_view text);

}  // namespace platform
