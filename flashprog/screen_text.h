// Text that comes from outside (file names, device paths, the drive's
// replies) on TARN's screen: every byte shows as its code page 437 glyph. The
// console would take bytes 7, 8, 10 and 13 as bell, backspace and line
// breaks, so a name holding them could move the cursor or scroll the banner.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace flashprog {

// Writes `text` at the cursor in the current attribute, each byte as a
// character cell, moving on (and wrapping) as any character does.
void put_glyphs(platform::Console& con, std::string_view text);

}  // namespace flashprog
