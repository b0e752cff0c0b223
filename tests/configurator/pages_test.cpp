/*
 * Drives the parameter page through a simulated console and compares the resulting text and colour
 * cells with literal expectations. The fixture starts a parameter table, draws page 0 and puts the
 * bar on parameter 0, so a test begins from a finished screen. Moves go through next_param, which
 * keeps the selection, the page and the row offset in step, while queued keys feed the help
 * screens. Tests that change a value or name must trigger a redraw themselves before they look at
 * the screen.
 */
#include "configurator/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;

constexpr uint8_t kNormal = 0x07;      // light grey on black
constexpr uint8_t kBarText = 0x70;     // black on light grey
constexpr uint8_t kBarMark = 0xF0;     // blinking black on light grey

// Pads on the right to n columns. A string longer than n makes the unsigned subtraction wrap and
// the std::string constructor throw, so n must be at least the text's length.
std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

class PagesTest : public ::testing::Test {
 protected:
  // newpage draws the lines and next_param(0) then adds the selection bar without moving it.
  PagesTest() : pages(host.console, host, host, params, messages) {
    params.start_up();
    pages.newpage(0);
    pages.next_param(0);
  }
  void move(int increment, int times = 1) {
    for (int i = 0; i < times; ++i) pages.next_param(increment);
  }
  // The selection as the screen shows it: the row whose column 1 holds the mark.
  int marked_row() const {
    // Gives 0 when no row is marked and -1 when more than one is, so a bar left behind on an old
    // line fails a comparison with any real row.
    int found = 0;
    for (int r = 5; r <= 20; ++r)
      if (host.text_at(1, r, 1) == ">") found = found ? -1 : r;
    return found;
  }

  // Members are initialised in this order, and pages is built from the three before it, so it has
  // to stay last.
  testsupport::TestHost host;
  ParamTable params;
  Messages messages;
  Pages pages;
};

TEST_F(PagesTest, PageLineColumns) {
  params.param_value[17] = -1;
  params.param_value[18] = 32767;
  params.param_value[19] = -32768;
  pages.newpage(1);  // offset_line still belongs to page 0: callers set it first
  // Parameter = row + offset_line: with 16 - 5 = 11, row 5 shows parameter 16 and row 8 shows 19.
  pages.offset_line = 16 - 5;
  pages.newpage(1);
  EXPECT_EQ(host.text_at(36, 4, 4), "Pg1 ");
  struct Row {
    int row;
    const char* number;
    const char* name;
    const char* decimal;
    const char* hex;
  } rows[] = {
      {5, " 16", "", "     0", "$0000"},
      {6, " 17", "Encoder resolution", "    -1", "$FFFF"},
      {7, " 18", "Encoder Zero pulse width", " 32767", "$7FFF"},
      {8, " 19", "Encoder Zero position", "-32768", "$8000"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(host.text_at(2, r.row, 3), r.number) << r.row;
    EXPECT_EQ(host.text_at(6, r.row, 39), padded(r.name, 39)) << r.row;
    EXPECT_EQ(host.text_at(46, r.row, 6), r.decimal) << r.row;
    EXPECT_EQ(host.text_at(52, r.row, 4), "    ") << r.row;
    EXPECT_EQ(host.text_at(56, r.row, 5), r.hex) << r.row;
    EXPECT_EQ(host.attr_at(60, r.row), kNormal);
  }
  // The rows around the page, which holds rows 5 to 20, stay blank.
  for (int r : {3, 21, 22}) EXPECT_EQ(host.row(r), std::string(80, ' ')) << r;
}

TEST_F(PagesTest, SelectionBarColours) {
  move(1, 2);  // parameter 2, row 7
  EXPECT_EQ(marked_row(), 7);
  EXPECT_EQ(host.attr_at(1, 7), kBarMark);
  for (int col = 2; col <= 44; ++col) EXPECT_EQ(host.attr_at(col, 7), kBarText) << col;
  EXPECT_EQ(host.text_at(45, 7, 1), ">");
  EXPECT_EQ(host.attr_at(45, 7), kBarMark);
  // The bar ends at column 45, so the value columns keep their plain colours on the selected line
  // too.
  for (int col = 46; col <= 60; ++col) EXPECT_EQ(host.attr_at(col, 7), kNormal) << col;
  // The old line lost its bar: plain colours and blanks in columns 1 and 45.
  EXPECT_EQ(host.text_at(1, 5, 1), " ");
  EXPECT_EQ(host.text_at(45, 5, 1), " ");
  for (int col = 1; col <= 45; ++col) EXPECT_EQ(host.attr_at(col, 5), kNormal) << col;
  // Drawing the bar must leave the plain colour and the full-screen window behind, or later output
  // would be coloured or clipped.
  const platform::TextInfo info = host.console.gettextinfo();
  EXPECT_EQ(info.attribute, kNormal);
  EXPECT_EQ(info.winleft, 1);
  EXPECT_EQ(info.winbottom, 25);
}

struct MoveCase {
  const char* what;
  int start;  // selected parameter before the move (reached line by line)
  int increment;
  int selected;
  int page;
};

// A step of 16 turns the page rather than adding 16: forwards it lands on the first line of the
// next page (55 gives 64, not 71), backwards on the last line of the previous one (55 gives 47,
// not 39). The 13 pages hold parameters 0 to 207 and wrap at both ends.
TEST_F(PagesTest, NextParamWrapsAcrossPages) {
  const MoveCase cases[] = {
      {"down on 207 shows page 0", 207, 1, 0, 0},
      {"up on 0 shows page 12", 0, -1, 207, 12},
      {"down within a page", 5, 1, 6, 0},
      {"down from the last line", 15, 1, 16, 1},
      {"up from the first line", 16, -1, 15, 0},
      {"PgDn on the first line of page 3", 48, 16, 64, 4},
      {"PgDn on the last line of page 3", 63, 16, 64, 4},
      {"PgDn on a middle line of page 3", 55, 16, 64, 4},
      {"PgUp on a middle line of page 3", 55, -16, 47, 2},
      {"PgUp on the first line of page 3", 48, -16, 47, 2},
      {"PgDn on page 12", 200, 16, 0, 0},
      {"PgUp on page 0", 3, -16, 207, 12},
      {"zero only redraws", 70, 0, 70, 4},
  };
  for (const auto& c : cases) {
    // Walk to the start the way an operator would.
    pages.act_pg = 0;
    pages.param_select = 0;
    // All cases share one Pages object, so the three fields are reset together, and before
    // newpage, which draws from the offset.
    pages.offset_line = -5;
    pages.newpage(0);
    // Parameter 207 is one step up from 0. Any other start is reached by page steps, each landing
    // on a first line, then single steps: 55 is three pages to 48 and seven lines down.
    if (c.start == 207) {
      move(-1);
    } else {
      move(16, c.start / 16);
      move(1, c.start % 16);
    }
    ASSERT_EQ(pages.param_select, c.start) << c.what;
    move(c.increment);
    EXPECT_EQ(pages.param_select, c.selected) << c.what;
    EXPECT_EQ(pages.act_pg, c.page) << c.what;
    EXPECT_EQ(pages.offset_line, c.page * 16 - 5) << c.what;
    // Parameter 207 on page 12 gives 207 - 192 + 5 = 20, the last row of the page.
    EXPECT_EQ(marked_row(), c.selected - c.page * 16 + 5) << c.what;
    std::string number = std::to_string(c.selected);
    number.insert(0, 3 - number.size(), ' ');
    EXPECT_EQ(host.text_at(2, marked_row(), 3), number) << c.what;
    EXPECT_EQ(host.text_at(36, 4, 4), padded("Pg" + std::to_string(c.page), 4)) << c.what;
  }
}

TEST_F(PagesTest, ZeroIncrementChangesNothingElse) {
  move(1, 3);
  params.param_value[3] = 1234;  // not yet drawn
  // Taken after the value changed but before the redraw, so it still holds the old number.
  // next_param(0) redraws the bar, not the values.
  const std::string before = host.row(8);
  pages.next_param(0);
  EXPECT_EQ(host.row(8), before);
  EXPECT_EQ(pages.param_select, 3);
}

TEST_F(PagesTest, PageNumberOfPage12IsClearedBeforePage0) {
  move(-1);
  EXPECT_EQ(host.text_at(36, 4, 4), "Pg12");
  move(1);
  // "Pg0" is one character shorter than "Pg12", so without clearing the field would read "Pg02".
  EXPECT_EQ(host.text_at(36, 4, 4), "Pg0 ");
}

TEST_F(PagesTest, NameWithPercentSignsIsShownUnchanged) {
  const std::string name = padded("Gain 50%s %d %%", 39);
  // 39 characters and the terminating NUL fill the 40 bytes copied. The name is drawn by different
  // steps as a plain line, under the bar and when the bar leaves, and none of them may treat it as
  // a format string.
  std::memcpy(params.param_name[1], name.c_str(), 40);
  pages.newpage(0);
  pages.next_param(0);
  EXPECT_EQ(host.text_at(6, 6, 39), name) << "unselected";
  move(1);
  EXPECT_EQ(host.text_at(6, 6, 39), name) << "selected";
  move(1);
  EXPECT_EQ(host.text_at(6, 6, 39), name) << "bar removed";
}

TEST_F(PagesTest, DisplayParamvalueRedrawsOneValueAndRecordsIt) {
  params.param_value[9] = -1;
  params.param_value[10] = 77;
  // A colour the page itself does not use, which shows that display_paramvalue takes over the
  // current attribute.
  host.console.textattr(0x1E);
  pages.display_paramvalue(9);
  EXPECT_EQ(host.text_at(46, 14, 15), "    -1    $FFFF");
  EXPECT_EQ(host.attr_at(46, 14), 0x1E) << "in the current colours";
  EXPECT_EQ(params.param_oldvalue[9], -1);
  // Parameter 10 already holds 77, but neither its cells nor its recorded old value may change
  // until it is drawn itself.
  EXPECT_EQ(host.text_at(46, 15, 6), "     0") << "its neighbour stays";
  EXPECT_EQ(params.param_oldvalue[10], 0);
}

TEST_F(PagesTest, HelpPage1ThenAnyKeyReturns) {
  move(1, 4);
  // Queued before the call because help_display waits for a key. It hands back the key that ended
  // it, so the caller can see which one it was.
  host.press('x');
  EXPECT_EQ(pages.help_display(), 'x');
  EXPECT_EQ(marked_row(), 9) << "page and bar redrawn where they were";
  EXPECT_EQ(host.text_at(6, 9, 18), "Nominal motor curr");
}

TEST_F(PagesTest, HelpScreensShowTheirLines) {
  // Look at the screens while the help waits for its keys.
  struct Recorder : platform::Display {
    std::vector<std::vector<std::string>> screens;
    void present(const platform::Console& c) override {
      std::vector<std::string> rows;
      for (int r = 1; r <= 25; ++r) rows.push_back(c.row_text(r));
      screens.push_back(rows);
    }
  } recorder;
  // A second Pages on the same console, with the recorder as its display, so that each present
  // call stores a copy of all 25 rows.
  Pages help(host.console, host, recorder, params, messages);
  // F1 on the first screen leads to the second, and Esc then ends the help.
  host.press(key::kF1);
  host.press(key::kEsc);
  EXPECT_EQ(help.help_display(), key::kEsc);
  // One present for each help screen. Redrawing the page afterwards adds none, so its return is
  // checked on the console below.
  ASSERT_EQ(recorder.screens.size(), 2u);

  const auto& page1 = recorder.screens[0];
  // The vector counts from 0 and the screen from 1, so index 4 is row 5.
  EXPECT_EQ(page1[4], padded(std::string(" ") + messages.msg_hlp1, 80)) << "first line from column 2";
  EXPECT_EQ(page1[5], padded(messages.msg_hlp2, 80));
  EXPECT_EQ(page1[15], padded(messages.msg_hlp12, 80));
  EXPECT_EQ(page1[16], padded(messages.msg_hlp13, 80));
  EXPECT_EQ(page1[17], std::string(80, ' '));
  EXPECT_EQ(page1[2], std::string(80, ' '));

  const auto& page2 = recorder.screens[1];
  EXPECT_EQ(page2[4], padded(std::string(" ") + messages.msg_hlp21, 80));
  EXPECT_EQ(page2[6], padded(messages.msg_hlp23, 80));
  EXPECT_EQ(page2[14], padded(messages.msg_hlp31, 80));
  // Both screens close with the same line, here one row higher because the second screen is
  // shorter.
  EXPECT_EQ(page2[15], padded(messages.msg_hlp13, 80));
  EXPECT_EQ(page2[16], std::string(80, ' '));
  EXPECT_EQ(host.text_at(36, 4, 3), "Pg0") << "the page is back";
}

}  // namespace
}  // namespace configurator
