// The lines a job runs on: a --lines file's lines and its errors, each
// naming the file and the line, and a --port list.
#include "cli/line_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace cli {
namespace {

// Rows of text and expected outcome drive the parser of line files, and each parsed entry is
// flattened to one string so that a row compares as plain text. A refused text must give no
// entries and a message, so one test body serves both outcomes. Port lists are tested from a table
// too, with 8 as the highest port. Reading from disk runs in a scratch directory, and the output
// names made from a device are checked pair by pair.
struct LinesCase {
  std::string text;
  std::vector<std::string> lines;  // "DEVICE|SPEED|AXES|WHERE", a missing field as "~"; empty when refused
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinesCase; without it a failure would print the struct's raw bytes.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

// The "~" keeps a field that was left out apart from one that is there but empty: "COM4 - 2" shows
// as "COM4|~|2|tray.lines:2".
std::string shown(const LineEntry& e) {
  return e.device + "|" + e.speed.value_or("~") + "|" + e.axes.value_or("~") + "|" + e.where;
}

class LinesFileTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(LinesFileTest, ParsesOrRefusesWithTheLine) {
  const LinesCase& c = GetParam();
  std::string error;
  const std::optional<std::vector<LineEntry>> lines = parse_lines_file(c.text, "tray.lines", error);
  // Stays empty when the parser refuses, which is why refused rows carry an empty list.
  std::vector<std::string> got;
  if (lines)
    for (const LineEntry& e : *lines) got.push_back(shown(e));
  EXPECT_EQ(got, c.lines);
  EXPECT_EQ(error, c.error);
  // Refusal has to be nullopt and not an empty vector; the comparison of entries above cannot tell
  // the two apart.
  EXPECT_EQ(lines.has_value(), c.error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesFileTest,
    ::testing::Values(
        LinesCase{"/dev/ttyUSB0\n", {"/dev/ttyUSB0|~|~|tray.lines:1"}, ""},
        LinesCase{"# the tray\n\n/dev/ttyUSB0 38400 all   # left\n\t/dev/ttyUSB1\t9600\t1,3-4\n",
                  {"/dev/ttyUSB0|38400|all|tray.lines:3", "/dev/ttyUSB1|9600|1,3-4|tray.lines:4"},
                  ""},
        // A file written on Windows, and a last line with no line end.
        LinesCase{"COM3 19200\r\nCOM4 - 2\r\nCOM5", {"COM3|19200|~|tray.lines:1", "COM4|~|2|tray.lines:2",
                                                    "COM5|~|~|tray.lines:3"}, ""},
        // Speeds and axes are handed on as written, for the program to check.
        LinesCase{"A fast none\n", {"A|fast|none|tray.lines:1"}, ""},
        LinesCase{"A 9600 1 extra\n", {}, "tray.lines:1: more than DEVICE, SPEED and AXES: 'extra'"},
        LinesCase{"A\n\n# B\nB 9600\nA 19200\n", {}, "tray.lines:5: A is already line 1"},
        LinesCase{"- 9600\n", {}, "tray.lines:1: no device"},
        LinesCase{"", {}, "tray.lines: names no line"},
        LinesCase{"# only comments\n   \n", {}, "tray.lines: names no line"}));

TEST(LinesFile, ReadsTheFileOrSaysWhyNot) {
  test_support::ScratchDir dir("line_list");
  const std::string path = dir.put("tray.lines", "/dev/ttyUSB0 9600\n/dev/ttyUSB1\n");
  std::string error;
  const auto lines = read_lines_file(path, error);
  ASSERT_TRUE(lines) << error;
  ASSERT_EQ(lines->size(), 2u);
  // WHERE begins with the path exactly as it was passed, directory included, not with the bare
  // file name.
  EXPECT_EQ(shown((*lines)[1]), "/dev/ttyUSB1|~|~|" + path + ":2");

  EXPECT_FALSE(read_lines_file(dir.path() + "/missing.lines", error));
  EXPECT_EQ(error, "cannot read " + dir.path() + "/missing.lines: No such file or directory");
  // A directory may open for reading on POSIX and fail only at the read, so this is a case apart
  // from the missing file. Only the start of the message is compared, which leaves the system's
  // reason open.
  EXPECT_FALSE(read_lines_file(dir.path(), error));
  EXPECT_EQ(error.rfind("cannot read " + dir.path() + ": ", 0), 0u) << error;
}

struct PortCase {
  std::string text;
  std::optional<std::vector<int>> ports;
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class PortListTest : public ::testing::TestWithParam<PortCase> {};

// The 8 is the highest port accepted: "8" passes and "9" is refused.
TEST_P(PortListTest, ListsThePortsOrRefuses) { EXPECT_EQ(parse_port_list(GetParam().text, 8), GetParam().ports); }

using Ports = std::vector<int>;
// Ports keep the order written ("2,1" gives 2, 1) and ranges include both ends, so "5-5" is one
// port. One bad part refuses the whole list: a falling range, an empty part, a blank or a sign. A
// repeat counts even when a range hides it, as in "1-3,2". The last row is a number too big for a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(Cases, PortListTest,
                         ::testing::Values(PortCase{"1", Ports{1}}, PortCase{"2,1", Ports{2, 1}},
                                           PortCase{"1-4", Ports{1, 2, 3, 4}}, PortCase{"1,3-4", Ports{1, 3, 4}},
                                           PortCase{"8", Ports{8}}, PortCase{"5-5", Ports{5}},
                                           PortCase{"", std::nullopt}, PortCase{"0", std::nullopt},
                                           PortCase{"9", std::nullopt}, PortCase{"1,", std::nullopt},
                                           PortCase{",1", std::nullopt}, PortCase{"4-2", std::nullopt},
                                           PortCase{"1-", std::nullopt}, PortCase{"1-2-3", std::nullopt},
                                           PortCase{"1,1", std::nullopt}, PortCase{"1-3,2", std::nullopt},
                                           PortCase{" 1", std::nullopt}, PortCase{"COM1", std::nullopt},
                                           PortCase{"+1", std::nullopt},
                                           PortCase{"99999999999", std::nullopt}));

// {line} in an output name: a file name of the device's last component,
// never a path, whatever the device is called.
TEST(LineFileName, IsTheLastComponentMadeSafe) {
  // Both slashes and backslashes separate components. Replacement goes byte by byte, so the two
  // UTF-8 bytes of one accented letter become two underscores. Only a leading dot is replaced,
  // which turns ".." into "_.", and an empty last component still gives a usable name, "_".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", "usb-FTDI_FT232R_A1B2-if00-port0"},
      {"\\\\.\\COM10", "COM10"},
      {"COM3", "COM3"},
      {"/tmp/lines/link 1:a*b", "link_1_a_b"},
      {"/dev/..", "_."},
      {"/dev/.hidden", "_hidden"},
      {"/dev/", "_"},
      {"/dev/t\xc3\xa9l", "t__l"},
  };
  for (const auto& [device, name] : cases) EXPECT_EQ(line_file_name(device), name) << device;
  EXPECT_EQ(with_line_name("m-{line}.hex", "/dev/ttyUSB1"), "m-ttyUSB1.hex");
  // Every {line} is replaced, and a slash in the pattern itself stays: only the device's part is
  // reduced to a file name.
  EXPECT_EQ(with_line_name("{line}/{line}.bin", "COM4"), "COM4/COM4.bin");
  EXPECT_EQ(with_line_name("fixed.hex", "COM4"), "fixed.hex");
  // Without its closing brace the placeholder is ordinary text and passes unchanged.
  EXPECT_EQ(with_line_name("{line", "COM4"), "{line");
}

}  // namespace
}  // namespace cli
