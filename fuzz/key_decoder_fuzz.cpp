// The terminal key decoder on any bytes. The same bytes fed at once, one at
// a time and in uneven pieces must give the same keys; every key must be a
// value the PC's keyboard BIOS gives; no byte may give more than one key;
// ordinary text before the first escape, Ctrl-F or non-ASCII byte must come
// out one key per byte; and whatever waits must be given up by a byte that
// ends every sequence, and by the escape delay.
//
// Input: one byte that picks the terminal family and UTF-8, one that seeds
// the piece sizes, then the bytes as the terminal sends them.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"
#include "platform/posix/key_decoder.h"

namespace {

using platform::KeyDecoder;
using platform::TerminalFamily;

// Scan codes that come with ASCII 0 on the enhanced keyboard (INT 16h, 10h).
bool extended_scan(unsigned s) {
  if (s == 0x01 || s == 0x03) return true;        // Alt-Esc, Ctrl-@
  if (s >= 0x0E && s <= 0x1C) return true;        // Alt-Backspace, Shift-Tab, Alt Q..], Alt-Enter
  if (s >= 0x1E && s <= 0x29) return true;        // Alt A..`
  if (s >= 0x2B && s <= 0x35) return true;        // Alt-\, Alt Z../
  if (s == 0x37) return true;                     // Alt-keypad *
  if (s >= 0x3B && s <= 0x44) return true;        // F1..F10
  if (s >= 0x47 && s <= 0x53) return true;        // the grey keys and the keypad
  if (s >= 0x54 && s <= 0x96) return true;        // modified F keys, Ctrl keys, Alt digits, F11, F12
  if (s >= 0x97 && s <= 0xA6 && s != 0x9A && s != 0x9C && s != 0x9E) return true;  // Alt grey keys
  return false;
}

// Scan codes of the numeric keypad that give this character.
bool keypad_scan(uint8_t c, unsigned s) {
  static constexpr uint8_t digits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (c >= '0' && c <= '9') return s == digits[c - '0'];
  switch (c) {
    case '.': return s == 0x53;
    case '*': return s == 0x37;
    case '-': return s == 0x4A;
    case '+': return s == 0x4E;
    case '/': return s == 0xE0;
    case '\r':
    case '\n': return s == 0xE0;
    default: return false;
  }
}

bool valid_bios_value(uint16_t v) {
  const uint8_t ascii = v & 0xFF;
  const unsigned scan = v >> 8;
  if (ascii == 0) return extended_scan(scan);
  if (scan == 0) return true;  // typed on the keypad with Alt, or a character no key has
  if (ascii >= 0x80) return false;
  if (scan == (platform::bios_value_of_code(ascii) >> 8)) return true;
  if (ascii == 0x08 || ascii == 0x7F) return scan == 0x0E;
  return keypad_scan(ascii, scan);
}

uint8_t next_piece(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<uint8_t>(1 + ((state >> 16) % 40));
}

void run(KeyDecoder& d, std::string_view bytes, std::vector<uint16_t>& keys) {
  d.feed(bytes, keys);
  d.expire(keys);
  FUZZ_CHECK(!d.incomplete(), "bytes still wait after the escape delay");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t kind = in.byte();
  const uint8_t seed = in.byte();
  const std::string_view bytes = in.rest();
  static constexpr TerminalFamily kFamilies[] = {TerminalFamily::kXterm, TerminalFamily::kLinuxConsole,
                                                 TerminalFamily::kRxvt};
  const TerminalFamily family = kFamilies[kind % 3];
  const bool utf8 = (kind & 0x80) == 0;

  std::vector<uint16_t> at_once;
  {
    KeyDecoder d(family, utf8);
    run(d, bytes, at_once);
  }

  std::vector<uint16_t> one_by_one;
  {
    KeyDecoder d(family, utf8);
    for (size_t i = 0; i < bytes.size(); ++i) {
      d.feed(bytes.substr(i, 1), one_by_one);
      // A byte that ends every sequence: whatever waits is decided by it.
      KeyDecoder probe = d;
      std::vector<uint16_t> ignored;
      probe.feed("z", ignored);
      FUZZ_CHECK(!probe.incomplete(), "bytes before offset %zu still wait after a final byte", i + 1);
    }
    d.expire(one_by_one);
    FUZZ_CHECK(!d.incomplete(), "bytes still wait after the escape delay");
  }

  std::vector<uint16_t> in_pieces;
  {
    KeyDecoder d(family, utf8);
    uint32_t state = seed;
    for (size_t i = 0; i < bytes.size();) {
      const size_t n = next_piece(state);
      d.feed(bytes.substr(i, n), in_pieces);
      i += n;
    }
    d.expire(in_pieces);
  }

  FUZZ_CHECK(at_once == one_by_one, "%zu keys at once, %zu one byte at a time", at_once.size(), one_by_one.size());
  FUZZ_CHECK(at_once == in_pieces, "%zu keys at once, %zu in pieces", at_once.size(), in_pieces.size());
  FUZZ_CHECK(at_once.size() <= bytes.size(), "%zu keys from %zu bytes", at_once.size(), bytes.size());
  for (size_t i = 0; i < at_once.size(); ++i)
    FUZZ_CHECK(valid_bios_value(at_once[i]), "key %zu is 0x%04X, which no PC keyboard gives", i, at_once[i]);

  // One escape sequence made of the input's parameter and intermediate bytes
  // (up to 29, so that it stays within the longest sequence waited for) and
  // its first final byte: at most one key, whichever terminal, and none of
  // its bytes comes out as text.
  for (const char* intro : {"\x1b[", "\x1bO", "\x1b\x1b["}) {
    std::string seq = intro;
    const size_t limit = seq.size() + 29;
    char final = '~';
    for (char c : bytes) {
      if (c >= 0x20 && c <= 0x3F && c != '$' && seq.size() < limit) seq += c;
      if (c >= 0x40 && c <= 0x7E && c != '[' && final == '~') final = c;
    }
    seq += final;
    std::vector<uint16_t> keys;
    KeyDecoder d(family, utf8);
    run(d, seq, keys);
    FUZZ_CHECK(keys.size() <= 1, "one escape sequence of %zu bytes gave %zu keys", seq.size(), keys.size());
    for (uint16_t k : keys) FUZZ_CHECK(valid_bios_value(k), "a sequence gave 0x%04X", k);
  }

  // Plain text: one key per byte, the byte itself (Delete as Backspace).
  size_t plain = 0;
  while (plain < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[plain]);
    if (b == 0x1B || b == 0x06 || b >= 0x80) break;
    ++plain;
  }
  FUZZ_CHECK(at_once.size() >= plain, "%zu keys from %zu bytes of plain text", at_once.size(), plain);
  for (size_t i = 0; i < plain; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const uint8_t want = b == 0x7F ? 0x08 : b;
    FUZZ_CHECK((at_once[i] & 0xFF) == want, "byte %zu (0x%02X) gave key 0x%04X", i, b, at_once[i]);
  }
  return 0;
}
