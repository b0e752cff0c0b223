// Outside text on the screen: every byte lands in a cell as itself, the
// cursor moves as for any character, nothing rings.
#include "platform/screen_glyphs.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The bytes that cputs or plain output would take as controls.
const std::string kControls = std::string("\a\b\n\r\t", 5);

struct GlyphCase {
  const char* name;
  int window[4];  // left, top, right, bottom
  int x, y;       // the cursor, relative to the window
  std::string text;
  int col, row;   // where the first byte lands (absolute)
  int end_col, end_row;  // the cursor afterwards (absolute)
};
void PrintTo(const GlyphCase& c, std::ostream* os) { *os << c.name; }

class Glyphs : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Glyphs, EveryByteTakesOneCell) {
  const GlyphCase& c = GetParam();
  Console con;
  con.window(c.window[0], c.window[1], c.window[2], c.window[3]);
  con.gotoxy(c.x, c.y);
  con.textattr(0x1E);
  put_glyphs(con, c.text);
  int col = c.col, row = c.row;
  for (char ch : c.text) {
    EXPECT_EQ(con.cell(col, row).ch, static_cast<uint8_t>(ch)) << col << "," << row;
    EXPECT_EQ(con.cell(col, row).attr, 0x1E);
    if (++col > c.window[2]) {
      col = c.window[0];
      ++row;
    }
  }
  EXPECT_EQ(con.cursor_col(), c.end_col);
  EXPECT_EQ(con.cursor_row(), c.end_row);
  EXPECT_EQ(con.bell_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Places, Glyphs,
    ::testing::Values(
        GlyphCase{"controls_in_a_line", {1, 1, 80, 25}, 2, 5, "A" + kControls + "\x1b[2J", 2, 5, 12, 5},
        GlyphCase{"wrapping_at_the_window_edge", {1, 3, 80, 22}, 79, 4, "\r\n\b", 79, 6, 2, 7},
        // Written in the last cell of the window the row scrolls up under it.
        GlyphCase{"last_cell_of_the_window", {1, 3, 80, 22}, 80, 20, "\r", 80, 21, 1, 22},
        // TARN's screen on a terminal of 24 rows: the window ends on row 24.
        GlyphCase{"last_cell_of_24_rows", {1, 1, 80, 24}, 80, 24, "\n", 80, 23, 1, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlyphText, PlainTextIsWrittenAsByCputs) {
  Console by_glyphs, by_cputs;
  const std::string text = "Cannot open file \x85 and more text beyond the edge of the window, wrapping once";
  for (Console* c : {&by_glyphs, &by_cputs}) {
    c->window(1, 20, 80, 25);
    c->gotoxy(30, 6);
  }
  put_glyphs(by_glyphs, text);
  by_cputs.cputs(text);
  for (int r = 1; r <= Console::kRows; ++r) EXPECT_EQ(by_glyphs.row_text(r), by_cputs.row_text(r)) << r;
  EXPECT_EQ(by_glyphs.cursor_col(), by_cputs.cursor_col());
  EXPECT_EQ(by_glyphs.cursor_row(), by_cputs.cursor_row());
}

TEST(GlyphText, PlainOutputKeepsTheAttributesOfTheCells) {
  Console con;
  con.gotoxy(1, 23);
  con.textattr(0x4F);
  con.clreol();
  con.gotoxy(2, 23);
  put_stdout_glyphs(con, "*1" + kControls + "*");
  const std::string expected = "*1" + kControls + "*";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(con.cell(2 + static_cast<int>(i), 23).ch, static_cast<uint8_t>(expected[i])) << i;
    EXPECT_EQ(con.cell(2 + static_cast<int>(i), 23).attr, 0x4F) << i;
  }
  EXPECT_EQ(con.row_text(24), std::string(80, ' ')) << "no line break";
  EXPECT_EQ(con.cursor_col(), 2 + static_cast<int>(expected.size()));
  EXPECT_EQ(con.bell_count(), 0u);
}

TEST(GlyphText, PlainOutputInTheLastCellScrollsTheScreenUnderIt) {
  Console con;
  con.gotoxy(1, 1);
  con.cputs("top");
  con.gotoxy(80, 25);
  put_stdout_glyphs(con, "\n");
  EXPECT_EQ(con.cell(80, 24).ch, '\n');
  EXPECT_EQ(con.cell(80, 25).ch, ' ');
  EXPECT_EQ(con.row_text(1).substr(0, 3), "   ") << "the whole screen moved up";
}

}  // namespace
}  // namespace platform
