// TARN on a terminal that shows 24 rows (80 x 24) or all 25: its message
// area and the scrolling of its screen end on the last row shown, so that
// nothing it writes is out of sight, and at 25 rows all stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

const std::string kBlankRow(80, ' ');

// Records, at every sleep (when a real terminal shows the screen), whether
// any row below those shown held text.
struct Watched : TarnHarness {
  explicit Watched(int rows) {
    host.shown_rows = rows;
    host.on_pump = [this] {
      for (int r = host.shown_rows + 1; r <= 25; ++r)
        if (host.row(r) != kBlankRow) hidden_text = host.row(r);
      return monitor.pump();
    };
  }
  std::string hidden_text;
};

void expect_banner(const TarnHarness& t) {
  EXPECT_EQ(t.host.console.cell(1, 1).ch, 0xDA) << t.screen();
  EXPECT_EQ(t.host.text_at(4, 2, 14), "K E P  4 7 0 0") << t.screen();
  EXPECT_EQ(t.host.console.cell(1, 7).ch, 0xC0) << t.screen();
}

class Rows : public testing::TestWithParam<int> {};

// Enough invalid commands to fill the area, then a file whose error lines
// carry the cursor past the area's last row, then a few commands more.
TEST_P(Rows, EverythingWrittenStaysOnTheRowsShown) {
  const int rows = GetParam();
  TempDir dir;
  const std::string bad = dir.put("bad.hex", data(0, counting(16)).replace(12, 2, "FF") + record(0, 0x01, {}) + "\r\n");
  Watched t(rows);
  for (int i = 0; i < 20; ++i) t.host.press('X');
  t.host.press('T');
  t.host.press_text(bad + "\r");
  for (int i = 0; i < 3; ++i) t.host.press('X');
  t.run();

  EXPECT_EQ(t.hidden_text, "") << "written below the last row shown";
  const std::string s = t.screen(1, rows);
  EXPECT_NE(s.find(" E R R O R : Checksum not OK in line 1"), std::string::npos) << s;
  EXPECT_NE(s.find("T :         > Enter filename ( ): " + bad), std::string::npos) << s;
  // As at 25 rows, the prompt stays two rows above the bottom of the area.
  EXPECT_EQ(t.host.text_at(1, rows - 2, 6), "TARN> ") << t.screen();
  EXPECT_EQ(t.host.text_at(1, rows - 3, 36), "TARN> X :         > Invalid command!") << t.screen();
  for (int r = rows - 1; r <= 25; ++r) EXPECT_EQ(t.host.row(r), kBlankRow) << "row " << r << "\n" << t.screen();
}

INSTANTIATE_TEST_SUITE_P(Terminal, Rows, testing::Values(24, 25),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Rows"; });

// A terminal that shrinks to 24 rows and grows again while TARN runs: the
// area follows it at the next command.
TEST(Resize, TheAreaFollowsTheRowsShown) {
  const std::string prompt = "TARN>" + std::string(75, ' ');
  const std::string invalid = "TARN> X :         > Invalid command!";
  Watched t(25);
  for (int i = 0; i < 20; ++i) t.host.press('X');
  t.run();
  ASSERT_EQ(t.host.row(23), prompt) << t.screen();

  t.host.shown_rows = 24;
  t.host.press('X');
  t.run();
  EXPECT_EQ(t.hidden_text, "");
  EXPECT_EQ(t.host.row(22), prompt) << t.screen();
  EXPECT_EQ(t.host.text_at(1, 21, 36), invalid) << t.screen();
  for (int r = 23; r <= 25; ++r) EXPECT_EQ(t.host.row(r), kBlankRow) << "row " << r << "\n" << t.screen();

  t.host.shown_rows = 25;
  for (int i = 0; i < 3; ++i) t.host.press('X');
  t.run();
  EXPECT_EQ(t.host.row(23), prompt) << "the area has its 25th row back\n" << t.screen();
  EXPECT_EQ(t.host.text_at(1, 22, 36), invalid) << t.screen();
  expect_banner(t);
}

}  // namespace
}  // namespace tarntest
