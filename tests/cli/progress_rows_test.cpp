// The jobs' progress rows: on a terminal redrawn in place (only the rows
// that changed, the cursor left below them, never a wrap), elsewhere a line
// for a row only when it changed and at most once a second.
#include "cli/progress_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

struct Written {
  std::vector<std::string> writes;
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view s) { writes.emplace_back(s); };
  }
  std::string all() const {
    std::string a;
    for (const std::string& w : writes) a += w;
    return a;
  }
};

TEST(ProgressRowsOnATerminal, DrawnOnceThenOnlyTheChangedRowsInPlace) {
  Written out;
  ProgressRows rows(3, true, 80, out.sink());
  rows.set(0, "A  block 1 of 8");
  rows.set(1, "B  block 1 of 8");
  rows.set(2, "C  monitor");
  rows.draw(0);
  EXPECT_EQ(out.all(), "A  block 1 of 8\x1b[K\nB  block 1 of 8\x1b[K\nC  monitor\x1b[K\n");

  out.writes.clear();
  rows.draw(5);  // nothing changed: nothing written
  EXPECT_TRUE(out.writes.empty());

  rows.set(1, "B  block 2 of 8");
  rows.draw(10);  // up two rows, B rewritten, down past C
  EXPECT_EQ(out.all(), "\x1b[2A\rB  block 2 of 8\x1b[K\n\n");

  out.writes.clear();
  rows.set(0, "A  block 3 of 8");
  rows.set(2, "C  block 1 of 8");
  rows.draw(20);  // at once, whatever the time
  EXPECT_EQ(out.all(), "\x1b[3A\rA  block 3 of 8\x1b[K\n\n\rC  block 1 of 8\x1b[K\n");

  out.writes.clear();
  rows.set(2, "C  done");
  rows.finish();
  EXPECT_EQ(out.all(), "\x1b[1A\rC  done\x1b[K\n");
  out.writes.clear();
  rows.set(0, "late");
  rows.draw(30);
  rows.finish();
  EXPECT_TRUE(out.writes.empty()) << "nothing after the end";
}

TEST(ProgressRowsOnATerminal, RowsAreCutShortOfTheWidthAndMadePrintable) {
  Written out;
  ProgressRows rows(1, true, 10, out.sink());
  rows.set(0, "/dev/tty\x1b]0;x\x07USB0 block 1 of 8");
  rows.draw(0);
  EXPECT_EQ(out.all(), "/dev/tty\\\x1b[K\n");
  out.writes.clear();
  rows.set(0, "\xc3\xa9t\xc3\xa9 block 1 of 8");  // UTF-8 letters take a column each
  rows.draw(1);
  EXPECT_EQ(out.all(), "\x1b[1A\r\xc3\xa9t\xc3\xa9 block\x1b[K\n");
}

TEST(ProgressRowsOffATerminal, ALineWhenARowChangesAtMostOnceASecond) {
  Written out;
  ProgressRows rows(2, false, 80, out.sink());
  rows.set(0, "A  block 1 of 8");
  rows.draw(0);  // a row with nothing to say yet is not written
  EXPECT_EQ(out.writes, (std::vector<std::string>{"A  block 1 of 8\n"}));

  rows.set(0, "A  block 2 of 8");
  rows.set(1, "B  block 1 of 8");
  rows.draw(400);  // A within its second; B for the first time
  EXPECT_EQ(out.writes.back(), "B  block 1 of 8\n");
  rows.set(0, "A  block 3 of 8");
  rows.draw(999);
  EXPECT_EQ(out.writes.size(), 2u);
  rows.draw(1000);  // A's second is over: its latest text
  EXPECT_EQ(out.writes.back(), "A  block 3 of 8\n");
  rows.draw(5000);  // nothing new
  EXPECT_EQ(out.writes.size(), 3u);

  rows.set(1, "B  done");
  rows.set(0, "A  block 3 of 8");
  rows.finish();  // every row as it ends, within its second or not; the unchanged not again
  EXPECT_EQ(out.writes.back(), "B  done\n");
  EXPECT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.all().find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace cli
