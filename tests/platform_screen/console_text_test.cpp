// The console as the plain lines a terminal keeps once a program has ended.
#include "platform/console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using platform::Cell;
using platform::Console;
using platform::console_as_text;

size_t lines(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2)) ++n;
  return n;
}

// The configurator's end: the message written on row 25 and the screen
// scrolled up, the cursor at column 1 of the blank row 25.
TEST(ConsoleText, AFullScreenEndsAboveTheCursorsBlankRow) {
  Console con;
  for (int r = 1; r <= 25; ++r) {
    con.gotoxy(1, r);
    con.cprintf("row %d", r);
  }
  con.gotoxy(1, 24);
  con.cprintf("\nExiting program...  \n\r");
  const std::string text = console_as_text(con, true);
  EXPECT_EQ(lines(text), 24u);
  EXPECT_EQ(text.substr(0, 7), "row 2\r\n") << "row 1 scrolled away";
  EXPECT_NE(text.find("\r\nrow 24\r\nExiting program...\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// TARN's end: the cursor right after the last message, blank rows below.
TEST(ConsoleText, StopsAtTheLastRowWithText) {
  Console con;
  con.gotoxy(1, 12);
  con.cprintf("TARN> Q :            > Exit TARN.");
  const std::string text = console_as_text(con, true);
  EXPECT_EQ(lines(text), 12u);
  EXPECT_EQ(text.substr(text.size() - 35), "TARN> Q :            > Exit TARN.\r\n");
}

// Blank rows above the cursor are kept, so that what follows starts on its row.
TEST(ConsoleText, KeepsTheBlankRowsAboveTheCursor) {
  Console con;
  con.cprintf("top");
  con.gotoxy(5, 9);
  EXPECT_EQ(console_as_text(con, true), "top\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n") << "rows 1 to 8";
  con.gotoxy(1, 1);
  EXPECT_EQ(console_as_text(con, true), "top\r\n");
  EXPECT_EQ(console_as_text(Console(), true), "") << "nothing to leave";
}

struct GlyphCase {
  uint8_t code;
  const char* utf8;
  char ascii;
};

class ConsoleTextGlyphs : public ::testing::TestWithParam<GlyphCase> {};

// Control codes and the upper half as their glyphs, or the nearest ASCII on
// a terminal that is not UTF-8: never as a byte the terminal would act on.
TEST_P(ConsoleTextGlyphs, AreWrittenAsText) {
  const GlyphCase& c = GetParam();
  Console con;
  con.put_cell(1, 1, Cell{'<', 0x07});
  con.put_cell(2, 1, Cell{c.code, 0x4F});
  con.put_cell(3, 1, Cell{'>', 0x07});
  EXPECT_EQ(console_as_text(con, true), std::string("<") + c.utf8 + ">\r\n");
  EXPECT_EQ(console_as_text(con, false), std::string("<") + c.ascii + ">\r\n");
}

INSTANTIATE_TEST_SUITE_P(Codes, ConsoleTextGlyphs,
                         ::testing::Values(GlyphCase{0x01, "\u263A", '?'}, GlyphCase{0x07, "\u2022", '?'},
                                           GlyphCase{0x0A, "\u25D9", '?'}, GlyphCase{0x0D, "\u266A", '?'},
                                           GlyphCase{0x1B, "\u2190", '?'}, GlyphCase{0x7F, "\u2302", '?'},
                                           GlyphCase{0x85, "\u00E0", 'a'}, GlyphCase{0x9B, "\u00A2", '?'},
                                           GlyphCase{0xB3, "\u2502", '|'}, GlyphCase{0xC4, "\u2500", '-'},
                                           GlyphCase{0xDA, "\u250C", '+'}, GlyphCase{0xDB, "\u2588", '#'},
                                           GlyphCase{0x00, " ", ' '}),
                         [](const auto& info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "x%02X", info.param.code);
                           return std::string(name);
                         });

TEST(ConsoleText, TrailingBlanksAndColoursAreLeftOut) {
  Console con;
  con.textattr(0x70);
  con.cprintf("title");
  con.clreol();
  con.put_cell(80, 2, Cell{0x00, 0x1F});
  con.put_cell(79, 3, Cell{0xFF, 0x1F});
  con.gotoxy(1, 2);
  EXPECT_EQ(console_as_text(con, false), "title\r\n");
}

}  // namespace
