// The painter's grid: braille as UTF-8, only the cells that changed written
// again, a new size drawn anew, the cursor hidden, the last cell of a
// terminal that would scroll left alone, and no byte past ASCII (but the
// line-drawing set) where the terminal is not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/terminal_painter.h"

namespace {

using platform::Console;
using platform::GridCell;
using platform::TerminalCapabilities;
using platform::TerminalPainter;
using platform::TextGrid;

TerminalPainter painter_for(const std::string& term, bool utf8, int cols, int rows) {
  TerminalPainter p(TerminalCapabilities::load(term, -1), utf8);
  p.set_size(cols, rows);
  return p;
}

TEST(GridPainter, WritesBrailleThenOnlyWhatChanged) {
  TerminalPainter p = painter_for("xterm-256color", true, 132, 43);
  TextGrid g(132, 43);
  g.put(100, 40, GridCell{U'\u2809', 0x0B});
  std::string out;
  p.paint(g, out);
  EXPECT_EQ(out.rfind("\x1b(B\x1b[m\x1b[H\x1b[2J\x1b[?25l", 0), 0u) << "plain, cleared, no cursor";
  EXPECT_NE(out.find("\x1b[96m\xE2\xA0\x89"), std::string::npos) << "light cyan braille";
  out.clear();
  p.paint(g, out);
  EXPECT_EQ(out, "") << "nothing changed";
  g.put(131, 40, GridCell{U'\u28C0', 0x0B});
  p.paint(g, out);
  EXPECT_EQ(out, "\x1b[40;131H\x1b[96m\xE2\xA3\x80") << "the cell alone, moved to";
}

TEST(GridPainter, ANewSizeOrForgetDrawsAllAnew) {
  TerminalPainter p = painter_for("xterm-256color", true, 100, 30);
  TextGrid g(80, 24);
  g.put_text(1, 1, "first", 0x07);
  std::string out;
  p.paint(g, out);
  out.clear();
  g.reset(100, 30);
  g.put_text(1, 1, "first", 0x07);
  p.paint(g, out);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("first"), std::string::npos);
  out.clear();
  p.forget();
  p.paint(g, out);
  EXPECT_NE(out.find("first"), std::string::npos);
}

// The grid covered the console's cells: the console is painted whole again.
TEST(GridPainter, TheConsoleAfterAGridIsPaintedWhole) {
  TerminalPainter p = painter_for("xterm-256color", true, 80, 25);
  Console con;
  con.cprintf("console");
  std::string out;
  p.paint(con, Console::kRows, out);
  TextGrid g(80, 25);
  p.paint(g, out);
  out.clear();
  p.paint(con, Console::kRows, out);
  EXPECT_NE(out.find("console"), std::string::npos);
}

TEST(GridPainter, TheLastCellOfATerminalThatWouldScrollIsLeftAlone) {
  TerminalPainter p = painter_for("ansi", true, 80, 24);
  TextGrid g(80, 24);
  g.put(79, 24, GridCell{U'Y', 0x07});
  g.put(80, 24, GridCell{U'Z', 0x07});
  std::string out;
  p.paint(g, out);
  EXPECT_NE(out.find('Y'), std::string::npos);
  EXPECT_EQ(out.find('Z'), std::string::npos) << testing::PrintToString(out);
}

TEST(GridPainter, WithoutUtf8NoBytePastAsciiButTheLineDrawingSet) {
  TerminalPainter p = painter_for("xterm-256color", false, 80, 24);
  TextGrid g(80, 24);
  g.put_text(1, 2, "\xE2\x94\x8C\xE2\x94\x80\xE2\xA3\xBF" "a\xC3\xA0", 0x07);  // corner, line, braille, a, a grave
  std::string out;
  p.paint(g, out);
  for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << testing::PrintToString(out);
  EXPECT_NE(out.find("\x1b(0lq\x1b(B?aa"), std::string::npos) << testing::PrintToString(out);
}

}  // namespace
