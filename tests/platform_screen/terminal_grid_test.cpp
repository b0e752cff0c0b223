// A grid view on the Terminal, on a pseudo-terminal of the test's own: drawn
// at the terminal's size before it sleeps and again at the new size after a
// resize, braille where the terminal is UTF-8 and ASCII where not, the
// notice below 80 x 24 with nothing of the view behind it, and the cursor
// given back at the end.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/terminal.h"
#include "tests/platform_screen/terminal_pty_fixture.h"

namespace {

using platform::GridCell;
using platform::Terminal;
using platform::TextGrid;

// Marks its grid's corners, the bottom right with braille.
struct CornerView : platform::GridView {
  void draw(TextGrid& grid) override {
    sizes.emplace_back(grid.cols(), grid.rows());
    grid.put_text(1, 1, "top-left", 0x07);
    grid.put_text(grid.cols() - 12, grid.rows(), "bottom-right", 0x0B);
    grid.put(grid.cols(), grid.rows(), GridCell{U'\u28FF', 0x0B});
  }
  std::vector<std::pair<int, int>> sizes;
};

using TerminalGrid = terminal_test::TerminalPtyFixture;

TEST_F(TerminalGrid, IsDrawnAtTheTerminalsSizeAndAgainAfterAResize) {
  set_size(132, 43);
  Terminal term(clock_, options());
  EXPECT_EQ(term.glyphs(), platform::GridGlyphs::kBraille);
  CornerView view;
  term.watch(view);
  const std::string first = output_of([&] { term.wait(clock_.now() - 1); });
  ASSERT_FALSE(view.sizes.empty());
  EXPECT_EQ(view.sizes.back(), std::make_pair(132, 43));
  EXPECT_NE(first.find("top-left"), std::string::npos);
  EXPECT_NE(first.find("bottom-right"), std::string::npos);
  EXPECT_NE(first.find("\xE2\xA3\xBF"), std::string::npos) << "braille in the last cell";
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos) << "no cursor";
  EXPECT_EQ(output_of([&] { term.wait(clock_.now() - 1); }), "") << "nothing changed: nothing written";

  set_size(100, 30);
  const std::string redraw = output_of([&] {
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_EQ(view.sizes.back(), std::make_pair(100, 30));
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(redraw.find("bottom-right"), std::string::npos);
  const std::string left = output_of([&] { term.restore(); });
  EXPECT_NE(left.find("\x1b[?25h"), std::string::npos) << "the cursor back";
}

// Below 80 x 24 the notice stands, the view is neither drawn nor shown, and
// only the keys that leave get through; at 80 x 24 it is back.
TEST_F(TerminalGrid, BehindTheNoticeNothingOfTheViewIsSent) {
  set_size(80, 24);
  platform::TerminalOptions o = options();
  o.leave_keys = {platform::key::kEsc, 'q'};
  o.leave_key_name = "q or Esc, which end the plot";
  Terminal term(clock_, o);
  CornerView view;
  term.watch(view);
  EXPECT_NE(output_of([&] { term.wait(clock_.now() - 1); }).find("top-left"), std::string::npos);
  set_size(80, 23);
  const size_t drawn = view.sizes.size();
  const std::string notice = output_of([&] {
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_NE(notice.find("This one is 80 x 23; at least 80 x 24 will do."), std::string::npos) << notice;
  EXPECT_NE(notice.find("except q or Esc, which end the plot."), std::string::npos) << notice;
  EXPECT_EQ(notice.find("top-left"), std::string::npos);
  EXPECT_EQ(view.sizes.size(), drawn) << "not drawn for a screen no one sees";
  type("+q");
  term.wait(std::nullopt);
  EXPECT_EQ(term.read(), platform::bios_value_of_code('q')) << "'+' was dropped";
  set_size(80, 24);
  const std::string back = output_of([&] {
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_NE(back.find("top-left"), std::string::npos);
  EXPECT_EQ(view.sizes.back(), std::make_pair(80, 24));
}

TEST_F(TerminalGrid, WithoutUtf8TheViewIsToldAsciiAndNoEightBitByteIsSent) {
  setenv("LC_ALL", "C", 1);
  Terminal term(clock_, options());
  EXPECT_EQ(term.glyphs(), platform::GridGlyphs::kAscii);
  CornerView view;
  term.watch(view);
  const std::string out = output_of([&] { term.wait(clock_.now() - 1); });
  EXPECT_NE(out.find("bottom-right"), std::string::npos);
  for (char c : out) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << testing::PrintToString(out);
}

}  // namespace
