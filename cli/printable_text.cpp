/*
 * Copies text to the output one character at a time, deciding by the first byte: printable ASCII
 * goes straight through, and anything else is either a whole UTF-8 character or is escaped.
 */
#include "cli/printable_text.h"

#include <cstdio>

namespace cli {

namespace {

void append_escaped(std::string& out, unsigned char b) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", b);
  out += hex;
}

// The length of the well-formed UTF-8 character at the start of `s` (no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8_length(std::string_view s, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t n;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    // min is the lowest code point that needs n bytes, which exposes overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    n = 2, min = 0x80, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, min = 0x800, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      out += text[i++];
      continue;
    }
    char32_t cp = 0;
    const size_t n = b < 0x80 ? 0 : utf8_length(text.substr(i), cp);
    if (n == 0) {
      // One byte only, so that a good character right after a stray byte is still recognised.
      append_escaped(out, b);
      ++i;
    } else if (cp <= 0x9F) {  // a C1 control, spelt in UTF-8
      // C2 85 decodes to 0x85 and comes out as \xC2\x85.
      for (size_t k = 0; k < n; ++k) append_escaped(out, static_cast<unsigned char>(text[i + k]));
      i += n;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace cli
