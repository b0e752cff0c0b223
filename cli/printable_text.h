// Text that comes from outside the program (device paths, file names, the
// system's reasons) on its way to the operator's terminal, which would act
// on control bytes and escape sequences in it: retitle the window, move the
// cursor, clear the screen, or worse.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` with every byte that a terminal could take for a control written
// as \xNN: C0 controls (line ends and tabs too), DEL, C1 controls, raw or as
// UTF-8, and every byte that is not part of a well-formed UTF-8 character
// (a terminal in an 8-bit character set reads 0x80..0x9F as C1 controls).
// Everything else, UTF-8 letters included, stays as it is.
std::string printable(std::string_view text);

}  // namespace cli
