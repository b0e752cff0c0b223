// The grid of any size: its cells by position, UTF-8 text put in one cell a
// character, and what a cell cannot hold shown as '?'.
#include "platform/text_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::grid_characters;
using platform::GridCell;
using platform::one_column_wide;
using platform::TextGrid;

// Positions are column then row, counted from 1. The last cell of a 132 by 43 grid is therefore
// 132, 43, and both column 133 and column 0 lie outside.
TEST(TextGrid, HoldsItsCellsAndNothingOutside) {
  TextGrid g(132, 43);
  EXPECT_EQ(g.cols(), 132);
  EXPECT_EQ(g.rows(), 43);
  g.put(132, 43, GridCell{U'\u28FF', 0x0B});
  g.put(133, 1, GridCell{U'x', 0x07});
  g.put(0, 1, GridCell{U'x', 0x07});
  EXPECT_EQ(g.cell(132, 43), (GridCell{U'\u28FF', 0x0B}));
  EXPECT_EQ(g.cell(133, 1), GridCell{}) << "outside: a blank";
  // A reset changes the size and fills the cells with blanks of the given attribute. The old
  // corner at 132, 43 is now outside and reads as a default cell.
  g.reset(80, 24, 0x70);
  EXPECT_EQ(g.cell(80, 24), (GridCell{U' ', 0x70}));
  EXPECT_EQ(g.cell(132, 43), GridCell{});
}

TEST(TextGrid, TextIsPutACharacterACellAndCutAtTheRowsEnd) {
  TextGrid g(10, 2);
  // Three of the four characters fit, in columns 8, 9 and 10, and the result is the column after
  // them: 8 + 3 = 11. The literal is split before "ab" because a hex escape takes in every hex
  // digit that follows it.
  EXPECT_EQ(g.put_text(8, 1, "\xE2\x94\x80" "ab\xE2\xA3\xBF", 0x1E), 11);
  EXPECT_EQ(g.row_text(1), "       \xE2\x94\x80" "ab");
  EXPECT_EQ(g.cell(8, 1).attr, 0x1E);
  EXPECT_EQ(g.row_text(2), std::string(10, ' '));
}

struct Text {
  const char* name;
  std::string utf8;
  std::u32string cells;
};

void PrintTo(const Text& t, std::ostream* os) { *os << t.name; }

class Texts : public ::testing::TestWithParam<Text> {};

TEST_P(Texts, BecomeTheirCells) { EXPECT_EQ(grid_characters(GetParam().utf8), GetParam().cells); }

// Bytes that are not valid UTF-8 give one '?' a byte, so the overlong pair gives two and the
// surrogate three. A well-formed character that a cell cannot hold gives a single '?', however
// many bytes it had.
INSTANTIATE_TEST_SUITE_P(
    Cases, Texts,
    ::testing::Values(Text{"Ascii", "rpm 12", U"rpm 12"}, Text{"Latin", "\xC3\xA0\xC3\xA9", U"\u00E0\u00E9"},
                      Text{"BrailleAndBoxes", "\xE2\xA0\x81\xE2\x94\x8C", U"\u2801\u250C"},
                      Text{"Controls", "a\x1b[2Jb\tc", U"a?[2Jb?c"},
                      Text{"C1AsUtf8", "\xC2\x9B", U"?"},
                      Text{"LoneContinuation", "\x80x", U"?x"}, Text{"Truncated", "x\xE2\x94", U"x??"},
                      Text{"Overlong", "\xC0\xAF", U"??"}, Text{"Surrogate", "\xED\xA0\x80", U"???"},
                      // Two columns wide, or none: a terminal would shift the row.
                      Text{"Wide", "\xE4\xB8\xAD", U"?"}, Text{"Combining", "e\xCC\x81", U"e?"},
                      Text{"ZeroWidthSpace", "\xE2\x80\x8B", U"?"}, Text{"Emoji", "\xF0\x9F\x98\x80", U"?"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OneColumnWide, TheCharactersAPlotDrawsWith) {
  for (char32_t ch : {U' ', U'~', U'\u00B0', U'\u2190', U'\u2500', U'\u2524', U'\u2580', U'\u2588', U'\u2800', U'\u28FF'})
    EXPECT_TRUE(one_column_wide(ch)) << static_cast<uint32_t>(ch);
  for (char32_t ch : {U'\0', U'\x7F', U'\u00AD', U'\u0300', U'\u200B', U'\u3000', U'\U0001F600'})
    EXPECT_FALSE(one_column_wide(ch)) << static_cast<uint32_t>(ch);
}

}  // namespace
