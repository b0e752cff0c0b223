// The bytes the terminal painter writes for terminal descriptions of this
// system's terminfo: colours on 16-colour, 8-colour and monochrome
// terminals, glyphs without UTF-8, and the terminal's last column and cell.
#include "platform/posix/terminal_painter.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>

namespace {

using platform::Cell;
using platform::Console;
using platform::TerminalCapabilities;
using platform::TerminalPainter;

TerminalPainter painter_for(const std::string& term, bool utf8, int cols = 80, int rows = 25) {
  TerminalPainter p(TerminalCapabilities::load(term, -1), utf8);
  p.set_size(cols, rows);
  return p;
}

// What a paint of `after` writes once the painter shows `before`.
std::string change(TerminalPainter& p, const Console& before, const Console& after) {
  std::string out;
  p.paint(before, Console::kRows, out);
  out.clear();
  p.paint(after, Console::kRows, out);
  return out;
}

struct ColourCase {
  const char* name;
  const char* term;
  uint8_t attr;
  const char* written;  // for one cell 'A' at (10, 5), the cursor left behind it
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class Colours : public ::testing::TestWithParam<ColourCase> {};

// From light grey on black to the case's attribute: the sequences it takes.
TEST_P(Colours, OneCellInAnotherAttribute) {
  const ColourCase& c = GetParam();
  TerminalPainter p = painter_for(c.term, true);
  Console before, after;
  after.put_cell(10, 5, Cell{'A', c.attr});
  after.gotoxy(11, 5);
  EXPECT_EQ(change(p, before, after), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, Colours,
    ::testing::Values(
        // 16 colours: bright foregrounds are colours 8..15, DOS blue is ANSI 4.
        ColourCase{"YellowOnBlue16", "xterm-256color", 0x1E, "\x1b[5;10H\x1b[93m\x1b[44mA"},
        ColourCase{"BlinkingBlackOnGrey16", "xterm-256color", 0xF0, "\x1b[5;10H\x1b[5m\x1b[30m\x1b[47mA"},
        // 8 colours: bright as bold.
        ColourCase{"YellowOnBlue8", "linux", 0x1E, "\x1b[5;10H\x1b[1m\x1b[33m\x1b[44mA"},
        // 64 colour pairs: black on black a blank in light grey, as it always was there.
        ColourCase{"BlackOnBlack8", "screen", 0x00, "\x1b[5;10H "},
        // Monochrome: a background as reverse, a bright foreground as bold.
        ColourCase{"GreyBackgroundMono", "vt100", 0x70, "\x1b[5;10H\x1b[7mA"},
        ColourCase{"WhiteMono", "vt100", 0x0F, "\x1b[5;10H\x1b[1mA"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field changed in yellow on blue leaves the terminal so; the next change
// of that field costs its characters and a move, no attribute sequence.
TEST(TerminalPainter, AttributeStaysInForceFromPaintToPaint) {
  TerminalPainter p = painter_for("xterm-256color", true);
  Console con;
  std::string out;
  p.paint(con, Console::kRows, out);
  con.textattr(0x1E);
  con.gotoxy(16, 21);
  con.cprintf("1A2B ");
  out.clear();
  p.paint(con, Console::kRows, out);
  EXPECT_EQ(out, "\x1b[21;16H\x1b[93m\x1b[44m1A2B ");
  con.gotoxy(16, 21);
  con.cprintf("1B3C ");
  out.clear();
  p.paint(con, Console::kRows, out);
  // The column on the cursor's row, the characters, and the blank behind them to reach the cursor.
  EXPECT_EQ(out, "\x1b[17GB3C ");
}

TEST(TerminalPainter, AFullPaintClearsOnceAndWritesEveryCell) {
  TerminalPainter p = painter_for("xterm-256color", true);
  Console con;
  con.cprintf("top");
  std::string out;
  p.paint(con, Console::kRows, out);
  EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J", 0), 0u) << "a plain attribute, then the clear";
  EXPECT_NE(out.find("top"), std::string::npos);
  out.clear();
  p.forget();
  p.paint(con, Console::kRows, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "drawn anew after forget()";
  EXPECT_NE(out.find("top"), std::string::npos);
}

// The bar and the line from the terminal's line-drawing set, an accented
// letter as its plain one.
TEST(TerminalPainter, WithoutUtf8LinesComeFromTheLineDrawingSet) {
  struct Case {
    const char* term;
    const char* written;
  } cases[] = {
      {"xterm-256color", "\x1b[3;1HA\x1b(0xq\x1b(BBe"},
      {"vt100", "\x1b[3;1HA\x0exq\x0f" "Be"},
  };
  for (const Case& c : cases) {
    TerminalPainter p = painter_for(c.term, false);
    Console before, after;
    const uint8_t text[] = {'A', 0xB3, 0xC4, 'B', 0x82};
    for (int i = 0; i < 5; ++i) after.put_cell(1 + i, 3, Cell{text[i], 0x07});
    after.gotoxy(6, 3);
    EXPECT_EQ(change(p, before, after), c.written) << c.term;
  }
}

// After a character in the terminal's last column its cursor waits at the
// margin or has wrapped: the next move is a full one. On a wider terminal
// column 80 is not the last, and the cursor is known to stand behind it.
TEST(TerminalPainter, AfterTheLastColumnTheCursorIsPlacedAgain) {
  Console before, after;
  after.put_cell(80, 7, Cell{'Z', 0x07});
  after.gotoxy(78, 7);
  TerminalPainter exact = painter_for("xterm-256color", true, 80, 25);
  EXPECT_EQ(change(exact, before, after), "\x1b[7;80HZ\x1b[7;78H");
  TerminalPainter wide = painter_for("xterm-256color", true, 100, 25);
  EXPECT_EQ(change(wide, before, after), "\x1b[7;80HZ\x1b[78G");
}

// A terminal that scrolls on a character in its very last cell, and cannot
// switch its margins off, never gets one there.
TEST(TerminalPainter, TheLastCellOfATerminalThatWouldScrollIsLeftAlone) {
  Console before, after;
  after.put_cell(80, 25, Cell{'Z', 0x07});
  after.put_cell(79, 25, Cell{'Y', 0x07});
  after.gotoxy(1, 1);
  TerminalPainter exact = painter_for("ansi", true, 80, 25);
  std::string out = change(exact, before, after);
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos) << testing::PrintToString(out);
  TerminalPainter taller = painter_for("ansi", true, 80, 26);
  out = change(taller, before, after);
  EXPECT_NE(out.find('Z'), std::string::npos) << "not the terminal's last cell";
}

TEST(TerminalPainter, NothingChangedWritesNothing) {
  TerminalPainter p = painter_for("xterm-256color", true);
  Console con;
  con.cprintf("same");
  EXPECT_EQ(change(p, con, con), "");
}

// ---- the rows left on the normal screen ---------------------------------------

Console::Row row_of(std::initializer_list<Cell> first, Cell rest = Cell{' ', 0x07}) {
  Console::Row row;
  row.fill(rest);
  size_t i = 0;
  for (const Cell& c : first) row[i++] = c;
  return row;
}

struct LeftCase {
  const char* name;
  const char* term;
  const char* first;   // a row of a blinking '>' and 'A' on light grey, then blanks, from its start
  const char* blanks;  // the sequence before the blanks in light grey on black
  const char* plain;   // the plain attribute
  const char* ending;  // before each line end: the plain attribute, unless the blanks are in it
};
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class LeftRows : public ::testing::TestWithParam<LeftCase> {};

// Every cell in its colours, but steady; each line end, and so the end, in
// the plain attribute: a scroll there brings no background colour, and what
// the shell writes next is plain.
TEST_P(LeftRows, KeepTheirColoursWithoutBlinkingAndEndPlain) {
  const LeftCase& c = GetParam();
  TerminalPainter p = painter_for(c.term, true);
  const Console::Row row = row_of({Cell{'>', 0xF0}, Cell{'A', 0x70}});
  std::string out;
  p.write_rows({row, row}, out);
  const std::string one = std::string(c.first) + c.blanks + std::string(78, ' ') + c.ending + "\r\n";
  EXPECT_EQ(out, std::string(c.plain) + one + one) << testing::PrintToString(out);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, LeftRows,
    ::testing::Values(LeftCase{"Colours16", "xterm-256color", "\x1b[30m\x1b[47m>A", "\x1b[37m\x1b[40m", "\x1b(B\x1b[m", "\x1b(B\x1b[m"},
                      LeftCase{"Colours8", "linux", "\x1b[30m\x1b[47m>A", "\x1b[37m\x1b[40m", "\x1b[m\x0f", "\x1b[m\x0f"},
                      LeftCase{"Mono", "vt100", "\x1b[7m>A", "\x1b[m\x0f", "\x1b[m\x0f", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Column 80 of a terminal 80 wide that wraps as soon as it is written would
// make an empty row of every line end: it is left out there, and only there.
TEST(TerminalPainter, LeftRowsSpareTheLastColumnOfATerminalThatWrapsAtOnce) {
  const Console::Row row = row_of({}, Cell{'z', 0x07});
  for (int cols : {80, 100}) {
    TerminalPainter p = painter_for("ansi", true, cols, 25);
    std::string out;
    p.write_rows({row}, out);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'z'), cols == 80 ? 79 : 80) << cols << " columns";
  }
  TerminalPainter p = painter_for("xterm-256color", true, 80, 25);
  std::string out;
  p.write_rows({row}, out);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'z'), 80) << "a terminal that waits at the margin";
}

struct GlyphCase {
  uint8_t code;
  const char* utf8;
};

class LeftGlyphs : public ::testing::TestWithParam<GlyphCase> {};

// Control codes and the upper half as their glyphs: never as a byte the
// terminal would act on, and without UTF-8 only ASCII between the line-drawing
// set's switches, which end in the normal set.
TEST_P(LeftGlyphs, AreWrittenAsGlyphs) {
  const GlyphCase& c = GetParam();
  const Console::Row row = row_of({Cell{'<', 0x07}, Cell{c.code, 0x07}, Cell{'>', 0x07}});
  TerminalPainter utf8 = painter_for("xterm-256color", true);
  std::string out;
  utf8.write_rows({row}, out);
  EXPECT_NE(out.find(std::string("<") + c.utf8 + ">"), std::string::npos) << testing::PrintToString(out);
  TerminalPainter ascii = painter_for("xterm-256color", false);
  out.clear();
  ascii.write_rows({row}, out);
  ASSERT_EQ(out.substr(out.size() - 2), "\r\n");
  out.resize(out.size() - 2);
  for (const char* seq : {"\x1b(B\x1b[m", "\x1b[37m\x1b[40m", "\x1b(0", "\x1b(B"})
    for (size_t at = out.find(seq); at != std::string::npos; at = out.find(seq)) out.erase(at, std::string(seq).size());
  for (char b : out) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "byte " << int(static_cast<unsigned char>(b));
  EXPECT_EQ(out.size(), 80u);
}

INSTANTIATE_TEST_SUITE_P(Codes, LeftGlyphs,
                         ::testing::Values(GlyphCase{0x01, "\u263A"}, GlyphCase{0x07, "\u2022"},
                                           GlyphCase{0x0A, "\u25D9"}, GlyphCase{0x0D, "\u266A"},
                                           GlyphCase{0x1B, "\u2190"}, GlyphCase{0x7F, "\u2302"},
                                           GlyphCase{0x85, "\u00E0"}, GlyphCase{0x9B, "\u00A2"},
                                           GlyphCase{0xB3, "\u2502"}, GlyphCase{0xC4, "\u2500"},
                                           GlyphCase{0xDA, "\u250C"}, GlyphCase{0xDB, "\u2588"},
                                           GlyphCase{0x00, " "}),
                         [](const auto& info) {
                           char name[8];
                           std::snprintf(name, sizeof name, "x%02X", info.param.code);
                           return std::string(name);
                         });

}  // namespace
