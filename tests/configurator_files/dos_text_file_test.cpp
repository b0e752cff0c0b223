/*
 * Tests the reading of text files by the DOS rules and dos_lines, which makes DOS line ends for
 * writing. A reader is opened on a file and then asked for one line at a time until it returns
 * false. The table gives the raw bytes of a file and the lines expected from them; the remaining
 * tests cover which names open at all.
 */
#include "configurator/dos_text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using configurator::DosTextReader;

std::vector<std::string> lines_of(const TempDir& dir, const std::string& bytes) {
  dir.put("f.txt", bytes);
  DosTextReader reader;
  EXPECT_TRUE(reader.open(dir.file("f.txt")));
  std::vector<std::string> lines;
  // Room for the longest kept line and its NUL, with 8 characters to spare.
  char line[configurator::kMaxLineKept + 1 + 8];
  while (reader.read_line(line)) lines.push_back(line);
  // read_line stops the loop in the same way at the end and on an error, so only failed() tells a
  // complete list from a broken off one.
  EXPECT_FALSE(reader.failed());
  return lines;
}

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }
};

class DosTextLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(DosTextLines, ReadsAsDosDid) {
  TempDir dir;
  EXPECT_EQ(lines_of(dir, GetParam().bytes), GetParam().lines);
}

// A CR is dropped only directly before a LF; a lone one is data. Ctrl-Z ends the file wherever it
// stands, and what came before it on the line still counts. The limit of 79 includes the line
// feed: 78 letters and LF fit, 79 letters fill the line and the LF is lost. The rest of a long
// line is skipped up to its end, so the next read starts with "z".
INSTANTIATE_TEST_SUITE_P(
    Files, DosTextLines,
    ::testing::Values(
        LineCase{"crlf", "a\r\nbc\r\n", {"a\n", "bc\n"}},
        LineCase{"lf_only", "a\nbc\n", {"a\n", "bc\n"}},
        LineCase{"last_line_without_end", "a\r\nbc", {"a\n", "bc"}},
        LineCase{"ctrl_z_ends_the_file", "a\r\nb\x1a.P 1 5\r\n", {"a\n", "b"}},
        LineCase{"ctrl_z_on_its_own_line", "a\r\n\x1a", {"a\n"}},
        LineCase{"ctrl_z_first", "\x1a.P 1 5\r\n", {}},
        LineCase{"empty", "", {}},
        LineCase{"empty_lines", "\r\n\n", {"\n", "\n"}},
        LineCase{"lone_cr_stays", "a\rb\r\nc\r", {"a\rb\n", "c\r"}},
        LineCase{"cr_before_ctrl_z_stays", "a\r\x1a", {"a\r"}},
        LineCase{"cp437_unchanged", "\x85\xb3\xff\r\n", {"\x85\xb3\xff\n"}},
        LineCase{"78_and_crlf_keeps_lf", std::string(78, 'x') + "\r\nz", {std::string(78, 'x') + "\n", "z"}},
        LineCase{"79_and_crlf_loses_lf", std::string(79, 'x') + "\r\nz", {std::string(79, 'x'), "z"}},
        LineCase{"longer_line_rest_dropped", std::string(79, 'x') + "yyyy\r\nz\r\n", {std::string(79, 'x'), "z\n"}},
        LineCase{"long_line_to_the_end", std::string(200, 'x'), {std::string(79, 'x')}}),
    [](const auto& info) { return std::string(info.param.what); });

// A refused open leaves the reader usable for the next try, since one reader serves all the names
// here.
TEST(DosTextReader, RefusesWhatIsNotAFile) {
  TempDir dir;
  DosTextReader reader;
  EXPECT_FALSE(reader.open(dir.file("missing.cfg")));
  EXPECT_FALSE(reader.open(dir.path()));
  EXPECT_FALSE(reader.open(""));
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(reader.open(dir.file("pipe")));  // would block forever
}

TEST(DosTextReader, FindsANameWrittenInAnotherCase) {
  TempDir dir;
  dir.put("4700.cfg", ".P 1 2\r\n");
  DosTextReader reader;
  ASSERT_TRUE(reader.open(dir.file("4700.CFG")));
  // 79 characters and the NUL, the least a caller must provide.
  char line[80];
  ASSERT_TRUE(reader.read_line(line));
  EXPECT_STREQ(line, ".P 1 2\n");
}

// Carriage returns already in the text pass through and are not doubled or removed.
TEST(DosLines, EveryLineFeedBecomesCrLf) {
  EXPECT_EQ(configurator::dos_lines("a\nb\n\n"), "a\r\nb\r\n\r\n");
  EXPECT_EQ(configurator::dos_lines("a\rb"), "a\rb");
  EXPECT_EQ(configurator::dos_lines(""), "");
}

}  // namespace
