/*
 * Draws the status page on a console object and reads the cells back, so that both the text and
 * the set of rewritten cells can be checked. The fixture's page works on the fixture's own
 * parameter table and messages, and tests steer it by changing those. Opening takes two calls in
 * order: display_status lays out the fixed text and marks the fields as changed, then
 * display_status_values draws the fields whose value differs from the old one. Filling the screen
 * with '#' between calls shows what a later call wrote.
 */
#include "configurator/status_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using configurator::ParamTable;
using configurator::StatusPage;

class StatusPageTest : public ::testing::Test {
 protected:
  // Runs after every member is built, so the page already refers to params when the table is
  // started; the tests fill in values after that.
  StatusPageTest() { params.start_up(); }

  std::string text(int col, int row, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(console.cell(c, row).ch);
    return s;
  }
  // Marks every cell so that a test sees which ones a call wrote. The last
  // cell stays as it is: writing it would scroll the screen.
  void smudge() {
    console.window(1, 1, 80, 25);
    for (int row = 1; row <= 25; ++row) {
      console.gotoxy(1, row);
      console.cprintf("%s", std::string(row == 25 ? 79 : 80, '#').c_str());
    }
  }
  // Counts written cells by what they hold: a blank counts as written, a '#' written over a '#'
  // would not. The bottom right cell is left out because smudge never fills it.
  int smudged_cells_missing() const {
    int n = 0;
    for (int row = 1; row <= 25; ++row)
      for (int c = 1; c <= (row == 25 ? 79 : 80); ++c) n += console.cell(c, row).ch != '#';
    return n;
  }
  // The second call alone would draw nothing for values equal to their old ones, so the marking
  // done by the first is what makes a full drawing.
  void open_page() {
    page.display_status();
    page.display_status_values();
  }

  platform::Console console;
  ParamTable params;
  configurator::Messages messages;
  // Must stay declared after console, params and messages, since members are built in order of
  // declaration and the page is handed all three.
  StatusPage page{console, params, messages};
};

TEST_F(StatusPageTest, FirstDrawWithAllZerosShowsOffAndZeros) {
  open_page();
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(text(37, 5 + b, 3), "OFF") << "status bit " << b;
    EXPECT_EQ(text(74, 5 + b, 3), "OFF") << "alarm bit " << b;
  }
  EXPECT_EQ(text(16, 21, 5), "   0 ");  // turns: 0 in column 19
  EXPECT_EQ(text(37, 21, 5), "   0 ");  // resolver: 0 in column 40
  EXPECT_EQ(text(15, 22, 5), "    0");  // speed: 0 in column 19
}

TEST_F(StatusPageTest, FixedTextOnRowsThreeToTwentyTwo) {
  smudge();
  open_page();
  EXPECT_EQ(console.row_text(3).substr(0, 68), messages.msg_stat1);
  EXPECT_EQ(console.row_text(4).substr(0, 75), messages.msg_stat2);
  // Columns 37 to 39 hold the ON/OFF field and are skipped. Strings count from 0 and columns from
  // 1, so offset 39 of the message is column 40.
  EXPECT_EQ(text(1, 5, 36), std::string(messages.msg_stat3).substr(0, 36));
  EXPECT_EQ(text(40, 5, 32), std::string(messages.msg_stat3).substr(39, 32));
  EXPECT_EQ(text(1, 20, 20), std::string(messages.msg_stat18).substr(0, 20));
  EXPECT_EQ(text(1, 21, 15), "Nr of turns    ");
  EXPECT_EQ(text(1, 22, 11), "Speed   RPM");
  // Rows 5..22 were cleared; rows 1, 2 and 23..25 are left alone.
  EXPECT_EQ(text(77, 12, 4), "    ");
  for (int row : {1, 2, 23, 24}) EXPECT_EQ(console.row_text(row), std::string(80, '#')) << row;
  EXPECT_EQ(text(1, 25, 79), std::string(79, '#'));
  // Rows 3 and 4 are overwritten, not cleared.
  EXPECT_EQ(text(76, 4, 5), "#####");
  EXPECT_EQ(console.cell(37, 5).attr, 0x07);
}

TEST_F(StatusPageTest, PassWithoutChangesWritesNothing) {
  open_page();
  smudge();
  page.display_status_values();
  EXPECT_EQ(smudged_cells_missing(), 0);
}

TEST_F(StatusPageTest, OneStatusBitChangingRewritesOneCell) {
  params.param_value[64] = 0x0001;
  open_page();
  EXPECT_EQ(text(37, 5, 3), " ON");
  smudge();
  params.param_value[64] = 0x0003;
  page.display_status_values();
  EXPECT_EQ(text(37, 6, 3), " ON");
  // Going from 0x0001 to 0x0003 changes bit 1 alone, on row 5 + 1 = 6. Its field is three
  // characters wide, and the leading blank of " ON" counts too.
  EXPECT_EQ(smudged_cells_missing(), 3);
  EXPECT_EQ(params.param_oldvalue[64], 0x0003);
}

TEST_F(StatusPageTest, AlarmBitFifteenOnRowTwenty) {
  params.param_value[65] = static_cast<int16_t>(0x8000);
  open_page();
  EXPECT_EQ(text(74, 20, 3), " ON");
  for (int b = 0; b < 15; ++b) EXPECT_EQ(text(74, 5 + b, 3), "OFF") << b;
  for (int b = 0; b < 16; ++b) EXPECT_EQ(text(37, 5 + b, 3), "OFF") << b;
}

struct NumberCase {
  int param;
  int16_t value;
  int col, row;
  const char* shown;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.param << "=" << c.value; }
};

class StatusNumbers : public StatusPageTest, public ::testing::WithParamInterface<NumberCase> {};

// The smudge comes after opening, so the page holds '#' everywhere while the old values are up to
// date. The count must equal the width of the expected text, closing blank included, which proves
// the other fields stayed untouched.
TEST_P(StatusNumbers, HexAndDecimalFields) {
  const NumberCase& c = GetParam();
  open_page();
  smudge();
  params.param_value[c.param] = c.value;
  page.display_status_values();
  EXPECT_EQ(text(c.col, c.row, static_cast<int>(std::string(c.shown).size())), c.shown);
  EXPECT_EQ(smudged_cells_missing(), static_cast<int>(std::string(c.shown).size()));
}

// Parameters 52 and 69 appear as unsigned hex padded with blanks, so -1 gives FFFF and 0x00F gives
// "   F ". Parameter 68 is signed decimal, right-aligned in five columns; -32768 needs six and
// runs on into column 20.
INSTANTIATE_TEST_SUITE_P(
    Fields, StatusNumbers,
    ::testing::Values(NumberCase{52, 0x1A2B, 16, 21, "1A2B "}, NumberCase{52, 0x00F, 16, 21, "   F "},
                      NumberCase{52, -1, 16, 21, "FFFF "}, NumberCase{69, static_cast<int16_t>(0xBEEF), 37, 21, "BEEF "},
                      NumberCase{69, 0x123, 37, 21, " 123 "}, NumberCase{68, -250, 15, 22, " -250"},
                      NumberCase{68, 12, 15, 22, "   12"}, NumberCase{68, -32768, 15, 22, "-32768"},
                      NumberCase{68, 32767, 15, 22, "32767"}));

// An update writes the changed field; its closing blank is one already and
// is not written again: it would change no cell and only cost the terminal a
// byte to move the cursor over it.
TEST_F(StatusPageTest, AnUpdatedHexFieldWritesItsDigitsAlone) {
  open_page();
  console.keep_transcript();
  params.param_value[52] = 0x2B;  // turns, 0 before
  page.display_status_values();
  EXPECT_EQ(console.transcript(), "  2B");
  EXPECT_EQ(text(16, 21, 5), "  2B ");
}

TEST_F(StatusPageTest, ReopeningRedrawsEverythingEvenWithoutChange) {
  params.param_value[64] = 0x00F0;
  params.param_value[52] = 0x0042;
  open_page();
  // The parameter page goes over it (F7 again), then the page opens anew.
  smudge();
  page.display_status_values();
  EXPECT_EQ(smudged_cells_missing(), 0);
  open_page();
  for (int b = 0; b < 16; ++b) {
    EXPECT_EQ(text(37, 5 + b, 3), (b >= 4 && b < 8) ? " ON" : "OFF") << b;
    EXPECT_EQ(text(74, 5 + b, 3), "OFF") << b;
  }
  EXPECT_EQ(text(16, 21, 5), "  42 ");
  EXPECT_EQ(text(37, 21, 5), "   0 ");
  EXPECT_EQ(text(15, 22, 5), "    0");
}

TEST_F(StatusPageTest, OpeningMarksTheFiveFieldsAsChanged) {
  params.param_value[69] = 0x5555;
  page.display_status();
  // The complement differs from the value in every bit, so all 16 ON/OFF fields of a word get
  // redrawn: 0x5555 is marked as 0xAAAA, 0 as -1. The cast is needed because ~ works on int.
  for (int p : {52, 64, 65, 68, 69})
    EXPECT_EQ(params.param_oldvalue[p], static_cast<int16_t>(~params.param_value[p])) << p;
}

TEST_F(StatusPageTest, ReplacedOnOffTextsAreUsed) {
  std::snprintf(messages.msg_on, sizeof messages.msg_on, "EIN");
  std::snprintf(messages.msg_off, sizeof messages.msg_off, "AUS");
  params.param_value[64] = 0x0004;
  open_page();
  EXPECT_EQ(text(37, 7, 3), "EIN");
  EXPECT_EQ(text(37, 8, 3), "AUS");
}

}  // namespace
