/*
 * Drives a simulated text console of 80 columns by 25 rows through its public calls and checks the
 * cells, cursor and attribute that result. Two output paths are compared: cprintf and cputs write
 * inside the current window in the current attribute, while put_stdout treats the whole screen as
 * its area and leaves each cell's colours alone. Window calls take window-relative coordinates,
 * but cell, row_text, cursor_col and cursor_row speak in screen coordinates, all counted from 1.
 * Parameterized fixtures cover rejected arguments, control characters and the record of rows
 * pushed off the top of the screen.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::Console;

// GoogleTest builds a new fixture for each test, so every test starts from a default console and
// no window, colour or cursor carries over.
class ConsoleTest : public ::testing::Test {
 protected:
  Console con;
  // Takes screen coordinates even when a window is set; the 1-based column becomes a 0-based
  // string offset.
  std::string text(int col, int row, int len) const { return con.row_text(row).substr(col - 1, len); }
};

TEST_F(ConsoleTest, StartsBlankInLightGreyOnBlackWithTheWholeScreenAsWindow) {
  // ASSERT stops at the first wrong cell, so a broken start state does not report up to 2000
  // failures.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(con.cell(c, r), (platform::Cell{' ', 0x07}));
  const auto info = con.gettextinfo();
  EXPECT_EQ(info.winleft, 1);
  EXPECT_EQ(info.wintop, 1);
  EXPECT_EQ(info.winright, 80);
  EXPECT_EQ(info.winbottom, 25);
  EXPECT_EQ(info.attribute, 0x07);
  EXPECT_EQ(info.curx, 1);
  EXPECT_EQ(info.cury, 1);
}

struct Rect {
  int l, t, r, b;
};
// GoogleTest finds this by argument-dependent lookup and prints the numbers of a failing case
// instead of its raw bytes.
void PrintTo(const Rect& r, std::ostream* os) { *os << r.l << "," << r.t << "," << r.r << "," << r.b; }

class IgnoredWindow : public ConsoleTest, public ::testing::WithParamInterface<Rect> {};

TEST_P(IgnoredWindow, LeavesWindowAndCursorAlone) {
  // Neither the window nor the cursor is at its default here, so a call that reset either one
  // would be noticed.
  con.window(10, 5, 30, 15);
  con.gotoxy(3, 4);
  const auto r = GetParam();
  con.window(r.l, r.t, r.r, r.b);
  const auto info = con.gettextinfo();
  EXPECT_EQ(info.winleft, 10);
  EXPECT_EQ(info.wintop, 5);
  EXPECT_EQ(info.winright, 30);
  EXPECT_EQ(info.winbottom, 15);
  EXPECT_EQ(con.wherex(), 3);
  EXPECT_EQ(con.wherey(), 4);
}

// Each rectangle breaks one rule: left or top below 1, right beyond 80, bottom beyond 25, left
// greater than right, top greater than bottom.
INSTANTIATE_TEST_SUITE_P(Rects, IgnoredWindow,
                         ::testing::Values(Rect{0, 1, 80, 25}, Rect{1, 0, 80, 25}, Rect{1, 1, 81, 25},
                                           Rect{1, 1, 80, 26}, Rect{20, 1, 19, 25}, Rect{1, 10, 80, 9}));

TEST_F(ConsoleTest, WindowPutsCursorAtItsTopLeftAndCoordinatesAreRelative) {
  con.gotoxy(40, 12);
  con.window(1, 3, 80, 22);
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 1);
  EXPECT_EQ(con.cursor_row(), 3);
  // Row 2 of a window whose top is screen row 3 is screen row 3 + 2 - 1 = 4; the column stays 5
  // because the window begins at column 1.
  con.gotoxy(5, 2);
  EXPECT_EQ(con.cursor_col(), 5);
  EXPECT_EQ(con.cursor_row(), 4);
  con.cprintf("X");
  EXPECT_EQ(con.cell(5, 4).ch, 'X');
}

TEST_F(ConsoleTest, SingleCellWindowIsAccepted) {
  con.window(80, 25, 80, 25);
  // The only cell is both the right edge and the bottom row, so the cursor wraps at once and the
  // wrap scrolls the window.
  con.cprintf("Z");
  EXPECT_EQ(con.cell(80, 25).ch, ' ') << "writing the only cell scrolls it away at once";
  EXPECT_EQ(con.cell(79, 25).ch, ' ');
}

struct Pos {
  int x, y;
};
void PrintTo(const Pos& p, std::ostream* os) { *os << p.x << "," << p.y; }

class IgnoredGotoxy : public ConsoleTest, public ::testing::WithParamInterface<Pos> {};

TEST_P(IgnoredGotoxy, LeavesCursorSoTheNextOutputGoesToTheOldPlace) {
  // This window is 20 rows high, so row 21 is just outside it, and row 25 must be refused although
  // the screen has such a row.
  con.window(1, 3, 80, 22);
  con.gotoxy(7, 2);
  con.gotoxy(GetParam().x, GetParam().y);
  EXPECT_EQ(con.wherex(), 7);
  EXPECT_EQ(con.wherey(), 2);
  // Checks the real output position as well as the reported one: window row 2 is screen row 4.
  con.cprintf("ab");
  EXPECT_EQ(text(7, 4, 2), "ab");
}

INSTANTIATE_TEST_SUITE_P(Outside, IgnoredGotoxy,
                         ::testing::Values(Pos{1, 0}, Pos{0, 1}, Pos{1, 21}, Pos{81, 1}, Pos{1, 25}, Pos{-3, -3}));

// The steps build on one another, so their order matters: background 7 over foreground 7 gives
// 0x77, then colour 128 clears the foreground and sets bit 7, giving 0xF0.
TEST_F(ConsoleTest, AttributeBitRules) {
  con.textcolor(7);
  con.textbackground(8);
  EXPECT_EQ(con.gettextinfo().attribute, 0x07) << "background 8 is black, not grey";
  con.textbackground(7);
  con.textcolor(128);
  EXPECT_EQ(con.gettextinfo().attribute, 0xF0) << "blinking black on light grey";
  con.textcolor(14);
  EXPECT_EQ(con.gettextinfo().attribute, 0x7E) << "textcolor replaces the blink bit";
  con.textcolor(0x1F);
  EXPECT_EQ(con.gettextinfo().attribute, 0x7F) << "bits 4-6 of the colour are not taken";
  con.textattr(0x1E);
  EXPECT_EQ(con.gettextinfo().attribute, 0x1E);
  con.cprintf("A");
  EXPECT_EQ(con.cell(1, 1), (platform::Cell{'A', 0x1E}));
}

struct LineCase {
  const char* name;
  const char* out;
  int col, row;  // cursor afterwards, starting from column 5, row 3
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineControls : public ConsoleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineControls, MoveTheCursorAsTheConsoleDoes) {
  con.gotoxy(5, 3);
  const auto& c = GetParam();
  // The return value counts control characters too, so "\n\r" returns 2 although it writes no
  // cell.
  EXPECT_EQ(con.cprintf("%s", c.out), static_cast<int>(std::string(c.out).size()));
  EXPECT_EQ(con.wherex(), c.col);
  EXPECT_EQ(con.wherey(), c.row);
}

// Line feed and carriage return are independent moves here, and a backspace stops at column 1. In
// text_then_bs the column goes from 5 to 7 and back to 6. The case names become part of the test
// names, so they must be unique and free of blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, LineControls,
                         ::testing::Values(LineCase{"lf_keeps_column", "\n", 5, 4}, LineCase{"lf_cr", "\n\r", 1, 4},
                                           LineCase{"cr_lf", "\r\n", 1, 4}, LineCase{"cr", "\r", 1, 3},
                                           LineCase{"bs", "\b", 4, 3}, LineCase{"bs_at_col1", "\r\b", 1, 3},
                                           LineCase{"text_then_bs", "ab\b", 6, 3}, LineCase{"bell", "\a", 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, BellCountsAndWritesNoCell) {
  con.cprintf("\a\a");
  EXPECT_EQ(con.bell_count(), 2u);
  EXPECT_EQ(con.cell(1, 1).ch, ' ');
}

TEST_F(ConsoleTest, OutputWrapsAtTheWindowsRightEdge) {
  con.window(11, 2, 20, 5);
  // Column 9 of this window is screen column 19, so two characters fit before the edge at 20 and
  // the other two go to column 11 of the next row.
  con.gotoxy(9, 1);
  con.cprintf("abcd");
  EXPECT_EQ(text(19, 2, 2), "ab");
  EXPECT_EQ(text(11, 3, 2), "cd");
  EXPECT_EQ(con.cell(21, 2).ch, ' ') << "nothing outside the window";
  EXPECT_EQ(con.wherex(), 3);
  EXPECT_EQ(con.wherey(), 2);
}

TEST_F(ConsoleTest, WritingTheLastCellOfTheWindowScrollsOnlyTheWindow) {
  con.cprintf("outside");  // row 1, not part of the window
  con.window(1, 3, 80, 22);
  con.textattr(0x1E);
  con.gotoxy(1, 1);
  con.cprintf("first");
  con.gotoxy(1, 20);
  // Fills columns 1 to 79 of the bottom row, one short of the cell that triggers the scroll.
  con.cprintf("%79s", "");
  EXPECT_EQ(text(1, 3, 5), "first") << "no scroll before the last cell";
  con.cprintf("Z");
  EXPECT_EQ(text(1, 3, 5), "     ") << "row 1 of the window scrolled out";
  // Z was written on screen row 22 and moved up with the scroll, hence row 21.
  EXPECT_EQ(con.cell(80, 21).ch, 'Z');
  EXPECT_EQ(con.cell(1, 22), (platform::Cell{' ', 0x1E})) << "new bottom row blank in the current attribute";
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 20);
  EXPECT_EQ(text(1, 1, 7), "outside");
  EXPECT_EQ(con.cell(1, 23).ch, ' ');
}

TEST_F(ConsoleTest, LineFeedOnTheBottomRowScrollsAndKeepsTheColumn) {
  con.window(1, 1, 80, 3);
  con.cprintf("top");
  con.gotoxy(6, 3);
  con.cprintf("\n");
  EXPECT_EQ(text(1, 1, 3), "   ");
  EXPECT_EQ(con.wherex(), 6);
  EXPECT_EQ(con.wherey(), 3);
}

TEST_F(ConsoleTest, ClrscrFillsOnlyTheWindowInTheCurrentAttribute) {
  con.cprintf("row one");
  con.window(1, 3, 80, 22);
  con.textcolor(7);
  con.textbackground(1);
  // Moves the cursor off the top left, so that the final checks show clrscr bringing it back.
  con.gotoxy(4, 4);
  con.clrscr();
  EXPECT_EQ(con.cell(1, 3), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(con.cell(80, 22), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(con.cell(1, 23), (platform::Cell{' ', 0x07}));
  EXPECT_EQ(text(1, 1, 7), "row one");
  EXPECT_EQ(con.wherex(), 1);
  EXPECT_EQ(con.wherey(), 1);
}

TEST_F(ConsoleTest, ClreolClearsToTheWindowEdgeAndKeepsTheCursor) {
  con.gotoxy(1, 2);
  // Fills row 2 to column 80 while the window is still the whole screen, which leaves text to the
  // right of the narrower window set next.
  for (int i = 0; i < 80; ++i) con.cprintf("x");
  con.window(1, 2, 60, 25);
  con.textattr(0x70);
  con.gotoxy(10, 1);
  con.clreol();
  EXPECT_EQ(text(1, 2, 9), "xxxxxxxxx");
  EXPECT_EQ(con.cell(10, 2), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(con.cell(60, 2), (platform::Cell{' ', 0x70}));
  EXPECT_EQ(con.cell(61, 2), (platform::Cell{'x', 0x07}));
  EXPECT_EQ(con.wherex(), 10);
  EXPECT_EQ(con.wherey(), 1);
}

TEST_F(ConsoleTest, DellineMovesTheRowsBelowUpInsideTheWindow) {
  for (int r = 1; r <= 6; ++r) {
    con.gotoxy(1, r);
    con.cprintf("line%d", r);
  }
  con.window(1, 2, 80, 5);
  con.textattr(0x4F);
  // Deletes line3: line4 and line5 move up one row, and the window's last row, screen row 5,
  // becomes blank in the current attribute.
  con.gotoxy(3, 2);  // screen row 3
  con.delline();
  EXPECT_EQ(text(1, 2, 5), "line2");
  EXPECT_EQ(text(1, 3, 5), "line4");
  EXPECT_EQ(text(1, 4, 5), "line5");
  EXPECT_EQ(con.cell(1, 5), (platform::Cell{' ', 0x4F}));
  EXPECT_EQ(text(1, 6, 5), "line6") << "below the window: untouched";
  EXPECT_EQ(con.wherex(), 3);
  EXPECT_EQ(con.wherey(), 2);
}

TEST_F(ConsoleTest, CprintfFormatsLikePrintfAndTakesLongTexts) {
  const std::string name = "a%name%s";
  // The widths add up to 3 + 1 + 8 + 1 + 6 + 4 + 1 + 4 = 28. The percent signs inside the argument
  // must come out as text, not be formatted again.
  EXPECT_EQ(con.cprintf("%3u %s %6d    $%04X", 7u, name.c_str(), -1, 0xFFFF), 28);
  EXPECT_EQ(text(1, 1, 28), "  7 a%name%s     -1    $FFFF");
  const std::string long_text(500, 'y');
  EXPECT_EQ(con.cprintf("%s", long_text.c_str()), 500);
  // After 28 characters, 500 more end at position 528; row 7 begins at position 481, so its first
  // cell holds a y.
  EXPECT_EQ(con.cell(1, 7).ch, 'y');
}

TEST_F(ConsoleTest, CputsWritesEveryByteAsAGlyphExceptTheControls) {
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // string at once.
  const std::string bytes("\x00\x01\x85\xB3\xFF", 5);
  con.cputs(bytes);
  EXPECT_EQ(con.cell(1, 1).ch, 0x00);
  EXPECT_EQ(con.cell(2, 1).ch, 0x01);
  EXPECT_EQ(con.cell(3, 1).ch, 0x85);
  EXPECT_EQ(con.cell(4, 1).ch, 0xB3);
  EXPECT_EQ(con.cell(5, 1).ch, 0xFF);
}

TEST_F(ConsoleTest, StdoutWritesOverTheWholeScreenKeepingTheCellAttributes) {
  con.textattr(0x70);
  con.gotoxy(1, 23);
  con.clreol();  // row 23 black on grey
  con.window(1, 3, 80, 22);
  con.textattr(0x1E);
  con.gotoxy(1, 20);  // screen row 22
  // The line feed leaves the window for row 23 instead of scrolling it, and the text there keeps
  // 0x70 although the current attribute is 0x1E.
  con.put_stdout("\nfrm");
  EXPECT_EQ(con.cell(1, 23), (platform::Cell{'f', 0x70})) << "below the window, in the cell's own colours";
  EXPECT_EQ(con.cursor_col(), 4);
  EXPECT_EQ(con.cursor_row(), 23);
}

TEST_F(ConsoleTest, StdoutLineFeedIsCrLfAndTheScreenScrollsAtTheBottom) {
  con.cprintf("top");
  con.gotoxy(75, 25);
  // Each of the two line feeds scrolls the screen: ab moves from row 25 to 23 and cd from 25 to
  // 24. The bare line feed after cd also returns to column 1.
  con.put_stdout("ab\r\ncd\n");
  EXPECT_EQ(text(1, 1, 3), "   ") << "row 1 scrolled out";
  EXPECT_EQ(text(75, 23, 2), "ab");
  EXPECT_EQ(text(1, 24, 2), "cd");
  EXPECT_EQ(con.cursor_col(), 1);
  EXPECT_EQ(con.cursor_row(), 25);
  // The second backspace has no effect at column 1, y replaces x, and the tab moves from column 2
  // to column 9, where z lands.
  con.put_stdout("x\b\by\tz\a");
  EXPECT_EQ(text(1, 25, 10), "y       z ");
  EXPECT_EQ(con.bell_count(), 1u);
}

TEST_F(ConsoleTest, StdoutWrapsAtColumn80) {
  con.gotoxy(79, 2);
  con.put_stdout("abc");
  EXPECT_EQ(text(79, 2, 2), "ab");
  EXPECT_EQ(text(1, 3, 1), "c");
}

TEST_F(ConsoleTest, WindowOutputAfterStdoutLeftTheWindowStaysInsideIt) {
  con.window(1, 3, 80, 22);
  con.gotoxy(1, 20);
  con.put_stdout("\n\n");  // cursor now on screen row 24, below the window
  con.cprintf("Q");
  // Searches both rows below the window in full, since a stray Q could land in any column.
  for (int c = 1; c <= 80; ++c) {
    ASSERT_NE(con.cell(c, 23).ch, 'Q');
    ASSERT_NE(con.cell(c, 24).ch, 'Q');
  }
  EXPECT_EQ(con.cell(1, 22).ch, 'Q');
}

TEST_F(ConsoleTest, GenerationMovesWithEveryVisibleChange) {
  auto g = con.generation();
  con.cprintf("a");
  EXPECT_GT(con.generation(), g);
  g = con.generation();
  con.gotoxy(5, 5);
  EXPECT_GT(con.generation(), g);
  g = con.generation();
  con.put_stdout("b");
  EXPECT_GT(con.generation(), g);
  g = con.generation();
  // The rest of this row is already blank in the same attribute, so the counter must rise even
  // when no cell gets a different value.
  con.clreol();
  EXPECT_GT(con.generation(), g);
  g = con.generation();
  con.delline();
  EXPECT_GT(con.generation(), g);
}

// Only a row that leaves the top of the screen is kept for a display to
// leave behind: a window's own scroll below row 1 or beside it, or a deleted
// row, takes nothing off the screen's top.
struct OffTopCase {
  const char* name;
  // A plain function pointer, so the lambdas in the case list cannot capture anything.
  void (*write)(Console&);
  // The running total, which is not limited to the 25 rows that are kept.
  uint64_t rows_off;
};
void PrintTo(const OffTopCase& c, std::ostream* os) { *os << c.name; }

class RowsScrolledOff : public ConsoleTest, public ::testing::WithParamInterface<OffTopCase> {};

TEST_P(RowsScrolledOff, AreThoseThatLeaveTheTopOfTheScreen) {
  // Marks the rows A to Y in column 1, in an attribute unlike the default, so each row can be
  // recognised after it has left the screen.
  for (int r = 1; r <= 25; ++r) con.put_cell(1, r, platform::Cell{static_cast<uint8_t>('A' + r - 1), 0x1E});
  GetParam().write(con);
  ASSERT_EQ(con.rows_scrolled_off(), GetParam().rows_off);
  const std::vector<Console::Row> off = con.rows_scrolled_off_since(0);
  ASSERT_EQ(off.size(), std::min<uint64_t>(GetParam().rows_off, 25));
  // The oldest first; beyond 25 rows only the last 25 are kept.
  const uint64_t first = GetParam().rows_off - off.size();
  for (size_t i = 0; i < off.size(); ++i) {
    const uint64_t n = first + i;
    // With 30 rows gone, the kept ones are numbers 5 to 29: F to Y, then five blank rows that
    // scrolled in from the bottom and out again.
    const platform::Cell expected = n < 25 ? platform::Cell{static_cast<uint8_t>('A' + n), 0x1E} : platform::Cell{' ', 0x07};
    EXPECT_EQ(off[i][0], expected) << "row " << n;
  }
  // Asking from the current total returns nothing, so a caller that remembers the total gets just
  // the newer rows.
  EXPECT_EQ(con.rows_scrolled_off_since(GetParam().rows_off).size(), 0u);
}

// WindowBelowRowOne scrolls at its row 18, which is screen row 25. NarrowerWindow does start at
// row 1, but is only 40 columns wide, so its scroll does not count.
INSTANTIATE_TEST_SUITE_P(
    Writes, RowsScrolledOff,
    ::testing::Values(
        OffTopCase{"LineFeedOnTheBottomRow", [](Console& c) { c.gotoxy(1, 25); c.cprintf("\n\n"); }, 2},
        OffTopCase{"LastCellOfTheScreen", [](Console& c) { c.gotoxy(80, 25); c.cprintf("x"); }, 1},
        OffTopCase{"StdoutAtTheBottom", [](Console& c) { c.gotoxy(1, 25); c.put_stdout("\n"); }, 1},
        OffTopCase{"MoreThanAScreen", [](Console& c) { c.gotoxy(1, 25); for (int i = 0; i < 30; ++i) c.cprintf("\n"); }, 30},
        OffTopCase{"WindowBelowRowOne", [](Console& c) { c.window(1, 8, 80, 25); c.gotoxy(1, 18); c.cprintf("\n"); }, 0},
        OffTopCase{"NarrowerWindow", [](Console& c) { c.window(1, 1, 40, 25); c.gotoxy(1, 25); c.cprintf("\n"); }, 0},
        OffTopCase{"DeletedTopRow", [](Console& c) { c.delline(); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
