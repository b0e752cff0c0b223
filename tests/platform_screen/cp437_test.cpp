/*
 * Checks the table between code page 437 bytes and Unicode in both directions, and the UTF-8 made
 * from it. Going out, each of the 256 codes has a glyph, control codes included. Coming back,
 * control characters and the glyphs of control codes give no code.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

namespace {

using platform::cp437::from_unicode;
using platform::cp437::to_unicode;

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

TEST(Cp437, EveryCodeHasAPrintableSingleWidthGlyph) {
  // wcwidth depends on LC_CTYPE and returns -1 for non-ASCII characters in the "C" locale, hence
  // the switch here and the return to "C" afterwards.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int c = 0; c < 256; ++c) {
    const char32_t u = to_unicode(static_cast<uint8_t>(c));
    EXPECT_FALSE(is_control(u)) << "code " << c;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(u)), 1) << "code " << c;
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437, CodesTheProgramsUse) {
  EXPECT_EQ(to_unicode(0x85), U'\u00E0');  // à
  EXPECT_EQ(to_unicode(0xB3), U'\u2502');  // │
  EXPECT_EQ(to_unicode(0x01), U'\u263A');  // ☺
  EXPECT_EQ(to_unicode(0x7F), U'\u2302');  // ⌂
  EXPECT_EQ(to_unicode('A'), U'A');
  EXPECT_EQ(to_unicode(0xFF), U'\u00A0');
}

TEST(Cp437, GlyphsAreDistinctApartFromTheBlanks) {
  std::set<char32_t> seen;
  for (int c = 1; c < 256; ++c) {
    // Code 0 is shown as a space like 0x20, so both are left out; insert reports false for a glyph
    // already seen.
    if (c != 0x20) {
      EXPECT_TRUE(seen.insert(to_unicode(static_cast<uint8_t>(c))).second) << "code " << c;
    }
  }
}

TEST(Cp437, TypedCharactersMapBackToTheirCodes) {
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(from_unicode(to_unicode(static_cast<uint8_t>(c))), c);
  for (int c = 0x80; c < 0x100; ++c) EXPECT_EQ(from_unicode(to_unicode(static_cast<uint8_t>(c))), c);
  EXPECT_EQ(from_unicode(U'\u263A'), std::nullopt) << "a glyph of a control code is not typed as that control";
  EXPECT_EQ(from_unicode(U'\u20AC'), std::nullopt);
  EXPECT_EQ(from_unicode(0x1B), std::nullopt);
}

TEST(Cp437, Utf8OfBytes) {
  // The lengths are given so that zero bytes count as text. Here four bytes become 1 + 2 + 3 + 3 =
  // 9.
  EXPECT_EQ(platform::cp437::to_utf8(std::string("a\x85\xB3\x01", 4)), "a\xc3\xa0\xe2\x94\x82\xe2\x98\xba");
  EXPECT_EQ(platform::cp437::to_utf8(std::string("\0", 1)), " ");
}

}  // namespace
