#include "platform/keyboard.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {

// Scan codes of the PC's US keyboard for each ASCII code: the key that types
// it (with Shift or Ctrl where needed). Codes above 127 come from Alt and the
// numeric keypad and carry scan code 0.
constexpr std::array<uint8_t, 128> make_scan_table() {
  std::array<uint8_t, 128> t{};
  constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                   0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    t[static_cast<size_t>('a' + i)] = letters[i];
    t[static_cast<size_t>('A' + i)] = letters[i];
    t[static_cast<size_t>(1 + i)] = letters[i];  // Ctrl-A .. Ctrl-Z
  }
  t['1'] = 0x02; t['!'] = 0x02;
  t['2'] = 0x03; t['@'] = 0x03; t[0] = 0x03;  // Ctrl-@
  t['3'] = 0x04; t['#'] = 0x04;
  t['4'] = 0x05; t['$'] = 0x05;
  t['5'] = 0x06; t['%'] = 0x06;
  t['6'] = 0x07; t['^'] = 0x07; t[0x1E] = 0x07;  // Ctrl-^
  t['7'] = 0x08; t['&'] = 0x08;
  t['8'] = 0x09; t['*'] = 0x09;
  t['9'] = 0x0A; t['('] = 0x0A;
  t['0'] = 0x0B; t[')'] = 0x0B;
  t['-'] = 0x0C; t['_'] = 0x0C; t[0x1F] = 0x0C;  // Ctrl-_
  t['='] = 0x0D; t['+'] = 0x0D;
  t['['] = 0x1A; t['{'] = 0x1A; t[0x1B] = 0x01;  // Esc has its own key
  t[']'] = 0x1B; t['}'] = 0x1B; t[0x1D] = 0x1B;  // Ctrl-]
  t[';'] = 0x27; t[':'] = 0x27;
  t['\''] = 0x28; t['"'] = 0x28;
  t['`'] = 0x29; t['~'] = 0x29;
  t['\\'] = 0x2B; t['|'] = 0x2B; t[0x1C] = 0x2B;  // Ctrl-backslash
  t[','] = 0x33; t['<'] = 0x33;
  t['.'] = 0x34; t['>'] = 0x34;
  t['/'] = 0x35; t['?'] = 0x35;
  t[' '] = 0x39;
  // The keys whose ASCII codes are also Ctrl letters.
  t[8] = 0x0E;     // Backspace
  t[9] = 0x0F;     // Tab
  t[10] = 0x1C;    // Ctrl-Enter
  t[13] = 0x1C;    // Enter
  t[0x7F] = 0x0E;  // Ctrl-Backspace
  return t;
}

constexpr auto kScanOfAscii = make_scan_table();

}  // namespace

uint16_t bios_value_of_code(int code) {
  if (code >= 256) return static_cast<uint16_t>(((code - 256) & 0xFF) << 8);
  if (code < 0) return 0;
  const auto ascii = static_cast<uint16_t>(code);
  const uint16_t scan = code < 128 ? kScanOfAscii[static_cast<size_t>(code)] : 0;
  return static_cast<uint16_t>((scan << 8) | ascii);
}

}  // namespace platform
