// What a display leaves behind when a program ends: the console's rows in
// use, every cell with its attribute, and above them what the last change
// scrolled off the top.
#include "platform/last_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::Cell;
using platform::Console;
using platform::LastScreen;

std::string text_of(const Console::Row& row) {
  std::string s;
  for (const Cell& c : row) s += static_cast<char>(c.ch);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::vector<std::string> texts(const std::vector<Console::Row>& rows) {
  std::vector<std::string> out;
  for (const Console::Row& r : rows) out.push_back(text_of(r));
  return out;
}

// Rows "row 1" to "row 25", the title in black on light grey.
void fill(Console& con) {
  for (int r = 1; r <= 25; ++r) {
    con.gotoxy(1, r);
    con.textattr(r == 1 ? 0x70 : 0x0E);
    con.cprintf("row %d", r);
  }
  con.textattr(0x07);
}

// 4700U's end: the message written on row 25, the screen scrolled up a row.
void exit_message(Console& con) {
  con.gotoxy(1, 24);
  con.cprintf("\nExiting program...  \n\r");
}

// The end as a display sees it: the screens it showed, and what was
// written after the last of them.
struct EndCase {
  const char* name;
  std::function<void(Console&, LastScreen&)> end;
  std::vector<std::string> above;  // the rows left above the console's own
  size_t console_rows;              // and how many of those are left
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RowsAbove : public ::testing::TestWithParam<EndCase> {};

TEST_P(RowsAbove, AreWhatTheLastChangeScrolledOff) {
  Console con;
  LastScreen last;
  fill(con);
  last.shown(con);
  GetParam().end(con, last);
  const std::vector<Console::Row> rows = last.rows(con);
  const std::vector<std::string> above = GetParam().above;
  ASSERT_GE(rows.size(), above.size());
  const std::vector<std::string> got = texts(rows);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(above.size())), above);
  // Then the console's own, top first.
  EXPECT_EQ(rows.size(), above.size() + GetParam().console_rows);
  for (size_t i = above.size(); i < rows.size(); ++i)
    EXPECT_EQ(rows[i], con.row_cells(static_cast<int>(i - above.size()) + 1)) << "row " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RowsAbove,
    ::testing::Values(
        EndCase{"ExitShown", [](Console& c, LastScreen& l) { exit_message(c); l.shown(c); }, {"row 1"}, 24},
        EndCase{"ExitNotShown", [](Console& c, LastScreen&) { exit_message(c); }, {"row 1"}, 24},
        // A resize draws the same screen again: it is not a change.
        EndCase{"ExitShownTwice", [](Console& c, LastScreen& l) { exit_message(c); l.shown(c); l.shown(c); }, {"row 1"}, 24},
        EndCase{"ScrolledBeforeTheLastChange",
                [](Console& c, LastScreen& l) {
                  exit_message(c);
                  l.shown(c);
                  c.gotoxy(1, 10);
                  c.cprintf("later");
                  l.shown(c);
                  c.gotoxy(1, 25);
                },
                {},
                24},
        EndCase{"TwoRowsInOneChange", [](Console& c, LastScreen&) { c.gotoxy(1, 25); c.cprintf("\n\n"); }, {"row 1", "row 2"}, 24},
        EndCase{"NoScroll", [](Console& c, LastScreen&) { c.gotoxy(1, 25); }, {}, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit's scroll: nothing seen is lost, the title keeps its colours, and
// the message ends right under the screen's row 24.
TEST(LastScreen, TheExitLeavesEveryRowSeenWithTheMessageUnderThem) {
  Console con;
  LastScreen last;
  fill(con);
  last.shown(con);
  exit_message(con);
  const std::vector<Console::Row> rows = last.rows(con);
  ASSERT_EQ(rows.size(), 25u);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(text_of(rows[static_cast<size_t>(r - 1)]), "row " + std::to_string(r));
  EXPECT_EQ(text_of(rows[24]), "Exiting program...");
  EXPECT_EQ(rows[0][0].attr, 0x70);
  EXPECT_EQ(rows[0][79], (Cell{' ', 0x07})) << "every cell, the blanks too";
  EXPECT_EQ(rows[1][0].attr, 0x0E);
}

// TARN's end: the cursor right after the last message, blank rows below.
TEST(LastScreen, StopsAtTheLastRowWithText) {
  Console con;
  con.gotoxy(1, 12);
  con.cprintf("TARN> Q :            > Exit TARN.");
  LastScreen last;
  const std::vector<Console::Row> rows = last.rows(con);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(text_of(rows[11]), "TARN> Q :            > Exit TARN.");
}

// Blank rows above the cursor are kept, so that what follows starts on its
// row; a blank row below the cursor is not, whatever its colour.
TEST(LastScreen, KeepsTheBlankRowsAboveTheCursor) {
  Console con;
  con.cprintf("top");
  con.gotoxy(5, 9);
  LastScreen last;
  EXPECT_EQ(last.rows(con).size(), 8u) << "rows 1 to 8";
  con.textattr(0x70);
  con.gotoxy(1, 20);
  con.clreol();
  con.gotoxy(1, 1);
  EXPECT_EQ(texts(last.rows(con)), std::vector<std::string>{"top"});
  EXPECT_TRUE(LastScreen().rows(Console()).empty()) << "nothing to leave";
}

}  // namespace
