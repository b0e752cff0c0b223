// Dots into cells: braille's eight dots a cell by their numbers, the half
// blocks' two, ASCII's three; lines between points, cut at the edges; the
// colour of a cell the last trace's.
#include "configurator/plot/dot_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using configurator::plot::DotCanvas;
using platform::GridGlyphs;

struct DotCase {
  const char* name;
  GridGlyphs glyphs;
  std::vector<std::pair<int, int>> dots;  // in the cell (0, 0)
  char32_t shown;
};

void PrintTo(const DotCase& c, std::ostream* os) { *os << c.name; }

class Dots : public ::testing::TestWithParam<DotCase> {};

TEST_P(Dots, MakeTheirGlyph) {
  DotCanvas c(3, 2, GetParam().glyphs);
  for (auto [x, y] : GetParam().dots) c.dot(x, y, 0);
  EXPECT_EQ(static_cast<uint32_t>(c.cell(0, 0).ch), static_cast<uint32_t>(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dots,
    ::testing::Values(DotCase{"BrailleDot1", GridGlyphs::kBraille, {{0, 0}}, U'\u2801'},
                      DotCase{"BrailleDot3", GridGlyphs::kBraille, {{0, 2}}, U'\u2804'},
                      DotCase{"BrailleDot7", GridGlyphs::kBraille, {{0, 3}}, U'\u2840'},
                      DotCase{"BrailleDot4", GridGlyphs::kBraille, {{1, 0}}, U'\u2808'},
                      DotCase{"BrailleDot8", GridGlyphs::kBraille, {{1, 3}}, U'\u2880'},
                      DotCase{"BrailleAll", GridGlyphs::kBraille,
                              {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, U'\u28FF'},
                      DotCase{"BlockUpper", GridGlyphs::kBlocks, {{0, 0}}, U'\u2580'},
                      DotCase{"BlockLower", GridGlyphs::kBlocks, {{0, 1}}, U'\u2584'},
                      DotCase{"BlockBoth", GridGlyphs::kBlocks, {{0, 0}, {0, 1}}, U'\u2588'},
                      DotCase{"AsciiTop", GridGlyphs::kAscii, {{0, 0}}, U'\''},
                      DotCase{"AsciiMiddle", GridGlyphs::kAscii, {{0, 1}}, U'-'},
                      DotCase{"AsciiBottom", GridGlyphs::kAscii, {{0, 2}}, U'.'},
                      DotCase{"AsciiTopAndBottom", GridGlyphs::kAscii, {{0, 0}, {0, 2}}, U':'},
                      DotCase{"AsciiColumn", GridGlyphs::kAscii, {{0, 1}, {0, 2}}, U'|'},
                      DotCase{"Nothing", GridGlyphs::kBraille, {{-1, 0}, {6, 0}, {0, 8}}, U' '}),
    [](const auto& info) { return std::string(info.param.name); });

// The cells of one row of a braille canvas as text.
std::u32string row(const DotCanvas& c, int r, int cols) {
  std::u32string s;
  for (int col = 0; col < cols; ++col) s += c.cell(col, r).ch;
  return s;
}

TEST(DotCanvas, ALineSetsEveryDotOnItsWay) {
  DotCanvas c(4, 1, GridGlyphs::kBraille);  // 8 x 4 dots
  c.line(0, 3, 7, 3, 0);                    // along the bottom
  EXPECT_EQ(row(c, 0, 4), U"\u28C0\u28C0\u28C0\u28C0");
  DotCanvas d(1, 1, GridGlyphs::kBraille);
  d.line(0, 0, 1, 3, 0);  // corner to corner: dots 1, 2 or 5, 6 or 3, 8
  const char32_t ch = d.cell(0, 0).ch;
  EXPECT_TRUE((ch - 0x2800) & 0x01);
  EXPECT_TRUE((ch - 0x2800) & 0x80);
  EXPECT_EQ(__builtin_popcount(ch - 0x2800), 4);
}

// A line from far outside, as to a value off a fixed scale: only the part
// on the canvas is drawn, and drawing it costs no more than that part.
TEST(DotCanvas, ALineIsCutAtTheEdges) {
  DotCanvas c(2, 2, GridGlyphs::kBraille);  // 4 x 8 dots
  c.line(1, -1e12, 1, 1e12, 1);  // down the right dots of the first column: 4 5 6 8
  for (int r = 0; r < 2; ++r) EXPECT_EQ(c.cell(0, r).ch, U'\u28B8') << "row " << r;
  EXPECT_EQ(c.cell(1, 0).trace, -1);
  c.line(-100, -100, -50, -50, 1);  // all outside
  EXPECT_EQ(c.cell(1, 0).trace, -1);
}

TEST(DotCanvas, ACellHasTheColourOfTheTraceDrawnLast) {
  DotCanvas c(2, 1, GridGlyphs::kBraille);
  c.dot(0, 0, 1);
  c.dot(1, 3, 0);
  c.dot(3, 0, 1);
  EXPECT_EQ(c.cell(0, 0).trace, 0);
  EXPECT_EQ(c.cell(0, 0).ch, U'\u2881') << "both traces' dots show";
  EXPECT_EQ(c.cell(1, 0).trace, 1);
  EXPECT_EQ(c.cell(1, 1).trace, -1) << "outside";
}

}  // namespace
