// Code page 437, the PC's character set, as Unicode: every one of the 256
// codes has a printable glyph (the control codes show as the PC shows them),
// so no byte of a text can reach a terminal as a control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cp437 {

char32_t to_unicode(uint8_t code);
// The code of a typed character: printable ASCII, or the upper half of the code page.
std::optional<uint8_t> from_unicode(char32_t cp);
// UTF-8 text of code page 437 bytes.
std::string to_utf8(std::string_view bytes);
void append_utf8(std::string& out, char32_t cp);

}  // namespace platform::cp437
