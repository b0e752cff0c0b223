// The console's cells as the Windows console gets them: the glyph of every
// code page 437 byte, the attribute bits, and the rectangle a present writes.
#include "platform/win32/console_cells.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/colours.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/text_grid.h"

namespace {

using platform::Cell;
using platform::Console;
using platform::win32::CellRect;
using platform::win32::ConsoleCell;
using platform::win32::ConsoleCells;
using platform::win32::console_cell_of;
using platform::win32::console_cells_of;

// A cell of video memory, a code page 437 byte with its PC attribute, beside the UTF-16 unit and
// attribute the console should be given.
struct CellCase {
  std::string name;
  Cell cell;
  ConsoleCell wanted;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class Cells : public ::testing::TestWithParam<CellCase> {};

// The glyphs are compared as unsigned numbers, so a mismatch prints code values, readable even for
// control or drawing characters.
TEST_P(Cells, CarryTheGlyphAndTheColours) {
  const ConsoleCell got = console_cell_of(GetParam().cell);
  EXPECT_EQ(static_cast<unsigned>(got.glyph), static_cast<unsigned>(GetParam().wanted.glyph));
  EXPECT_EQ(got.attributes, GetParam().wanted.attributes);
}

using namespace platform::colour;

// The low four bits of an attribute are the foreground and the next three the background: black on
// light grey is 0x70. Blinking white on red, 0xCF, loses bit 7 and arrives as 0x4F.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, Cells,
    ::testing::Values(
        CellCase{"blank", {' ', 0x07}, {u' ', 0x07}},
        CellCase{"letter", {'A', attribute(kBlack, kLightGrey)}, {u'A', 0x70}},
        CellCase{"a_grave", {0x85, 0x1F}, {u'\u00E0', 0x1F}},
        CellCase{"vertical_bar", {0xB3, 0x1F}, {u'\u2502', 0x1F}},
        CellCase{"corner", {0xDA, 0x07}, {u'\u250C', 0x07}},
        CellCase{"full_block", {0xDB, 0x07}, {u'\u2588', 0x07}},
        // Control codes stored in video memory show as the PC showed them.
        CellCase{"nul", {0x00, 0x07}, {u' ', 0x07}},
        CellCase{"smiley", {0x01, 0x07}, {u'\u263A', 0x07}},
        CellCase{"bell_code", {0x07, 0x07}, {u'\u2022', 0x07}},
        CellCase{"escape_code", {0x1B, 0x07}, {u'\u2190', 0x07}},
        CellCase{"nbsp", {0xFF, 0x07}, {u'\u00A0', 0x07}},
        // The PC's colour bits are the console's; blink (bit 7) would be the
        // console's bright background and is dropped.
        CellCase{"yellow_on_blue", {'x', attribute(kYellow, kBlue)}, {u'x', 0x1E}},
        CellCase{"white_on_black", {'x', attribute(kWhite, kBlackBackground)}, {u'x', 0x0F}},
        CellCase{"blinking_black_on_grey", {'x', attribute(kBlack | kBlink, kLightGrey)}, {u'x', 0x70}},
        CellCase{"blinking_white_on_red", {'x', 0xCF}, {u'x', 0x4F}}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

// Every byte has a glyph of one UTF-16 unit, the one the rest of the system draws.
TEST(CellsOfTheCodePage, AreTheSameGlyphsAsElsewhere) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    const char32_t u = platform::cp437::to_unicode(static_cast<uint8_t>(b));
    // Checked first, as a code point of 0x10000 or more would not fit the single UTF-16 unit
    // compared next.
    ASSERT_LT(u, 0x10000u) << b;
    EXPECT_EQ(static_cast<char32_t>(console_cell_of({static_cast<uint8_t>(b), 0x07}).glyph), u) << b;
  }
}

// put_cell counts columns and rows from 1, the array from 0, so a cell lands at (row - 1) * 80 +
// (col - 1): column 1 of row 2 at 80, column 80 of row 25 at 1999.
TEST(CellsOfTheConsole, AreRowByRowFromTheTopLeft) {
  Console con;
  con.put_cell(1, 1, {'a', 0x17});
  con.put_cell(80, 1, {'b', 0x27});
  con.put_cell(1, 2, {'c', 0x37});
  con.put_cell(80, 25, {'d', 0x47});
  ConsoleCells cells;
  console_cells_of(con, cells);
  EXPECT_EQ(cells[0], (ConsoleCell{u'a', 0x17}));
  EXPECT_EQ(cells[79], (ConsoleCell{u'b', 0x27}));
  EXPECT_EQ(cells[80], (ConsoleCell{u'c', 0x37}));
  EXPECT_EQ(cells[80 * 25 - 1], (ConsoleCell{u'd', 0x47}));
  // A cell nobody wrote must come out as a light grey blank, not as whatever the array held
  // before.
  EXPECT_EQ(cells[81], (ConsoleCell{u' ', 0x07}));
}

// A plot's grid in the console's cells: braille and blocks as they are (the
// console takes any character of the Basic Multilingual Plane), what lies
// past 80 x 25 left out, a row the grid does not reach blank.
TEST(CellsOfAGrid, AreItsCharactersInTheConsolesCells) {
  platform::TextGrid grid(81, 24);
  grid.put(1, 1, {U'\u2580', 0x0B});
  grid.put(80, 24, {U'\u2588', 0x8E});
  grid.put(81, 1, {U'x', 0x07});
  grid.put(2, 1, {U'\U0001F600', 0x07});
  ConsoleCells cells;
  cells.fill(ConsoleCell{u'z', 0x1F});
  console_cells_of(grid, cells);
  EXPECT_EQ(cells[0], (ConsoleCell{u'\u2580', 0x0B}));
  EXPECT_EQ(cells[1], (ConsoleCell{u'?', 0x07})) << "past the plane: no one unit";
  EXPECT_EQ(cells[80 * 23 + 79], (ConsoleCell{u'\u2588', 0x0E})) << "no blink, as elsewhere";
  EXPECT_EQ(cells[80], (ConsoleCell{u' ', 0x07})) << "column 81 left out: row 2 begins";
  for (int c = 0; c < 80; ++c) EXPECT_EQ(cells[static_cast<size_t>(80 * 24 + c)], (ConsoleCell{u' ', 0x07})) << c;
}

struct RectCase {
  std::string name;
  std::vector<std::pair<int, int>> changed;  // 0-based column, row
  // Left, top, right and bottom, counted from 0 with both ends included, so a single cell has
  // equal corners. Empty when nothing changed.
  std::optional<CellRect> rect;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.name; }

class ChangedRect : public ::testing::TestWithParam<RectCase> {};

TEST_P(ChangedRect, CoversEveryChangedCellAndNoMore) {
  // Both screens start out equal, so the cells listed in the case are the only differences.
  ConsoleCells shown{}, wanted{};
  for (auto [col, row] : GetParam().changed) wanted[static_cast<size_t>(row * 80 + col)].glyph = u'x';
  CellRect r{-1, -1, -1, -1};
  const bool any = platform::win32::changed_rect(shown, wanted, r);
  // An ASSERT, because the expected rectangle is read below whenever a change is reported, and
  // reading an empty optional is undefined.
  ASSERT_EQ(any, GetParam().rect.has_value());
  if (any) {
    EXPECT_EQ(r, *GetParam().rect);
  }
}

// In the diagonal case the changes at (50, 2) and (20, 9) give columns 20 to 50 and rows 2 to 9,
// though neither the top left nor the bottom right corner changed itself. That catches code which
// takes the first and last changed cells as corners.
INSTANTIATE_TEST_SUITE_P(
    Presents, ChangedRect,
    ::testing::Values(RectCase{"nothing", {}, std::nullopt},
                      RectCase{"one_cell", {{10, 3}}, CellRect{10, 3, 10, 3}},
                      RectCase{"corners", {{0, 0}, {79, 24}}, CellRect{0, 0, 79, 24}},
                      RectCase{"diagonal", {{50, 2}, {20, 9}}, CellRect{20, 2, 50, 9}},
                      RectCase{"one_row", {{3, 23}, {70, 23}}, CellRect{3, 23, 70, 23}}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return info.param.name; });

// An attribute alone is a change too.
TEST(ChangedRectOfAttributes, CountsAsAChange) {
  // The glyphs stay equal; index 5 is column 5 of row 0.
  ConsoleCells shown{}, wanted{};
  wanted[5].attributes = 0x70;
  CellRect r{};
  ASSERT_TRUE(platform::win32::changed_rect(shown, wanted, r));
  EXPECT_EQ(r, (CellRect{5, 0, 5, 0}));
}

}  // namespace
