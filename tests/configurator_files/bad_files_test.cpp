// Files that nobody here wrote: lines and tokens of a megabyte, NUL bytes,
// CR alone, control and escape bytes, directories and unreadable files in
// place of a configuration or message file. Nothing crashes, nothing reads
// beyond what the line rules keep, bytes come back unchanged, and a file that
// cannot be used is reported and changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "configurator/config_file.h"
#include "configurator/message_file.h"
#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using configurator::kMessageCount;
using configurator::kParamCount;

// As long as the 37 columns that the tests cut from row 24, blanks included, so a remainder of
// older text there would be noticed.
constexpr char kCantOf[] = "Cannot open file                     ";
// 1048576 bytes, far more than the 79 characters that the configuration reader keeps of a line.
const std::string kMegabyte(1 << 20, 'x');

// Fills up with blanks or cuts, whichever is needed: "ab" to 4 gives "ab  ", "abcdef" to 4 gives
// "abcd".
std::string padded(const std::string& s, size_t length) { return (s + std::string(length, ' ')).substr(0, length); }

// ---- configuration files ------------------------------------------------------

class BadConfigFile : public ::testing::Test {
 protected:
  // The full path in the private directory goes into file_name after config was built on that
  // buffer, so config has to see later changes of it; the test with the backslashes relies on this
  // too.
  BadConfigFile() {
    params.start_up();
    std::snprintf(file_name, sizeof file_name, "%s", dir.file("4700.CFG").c_str());
  }

  TempDir dir;
  platform::Console console;
  configurator::ParamTable params;
  configurator::Messages messages;
  configurator::TextBuffer file_name = "";
  // The line buffer is lent to the reader and belongs to the test, which can therefore check that
  // it stays terminated within its size.
  configurator::TextBuffer inp_line = "";
  // The title prompt keeps what it is given.
  const configurator::EditString keep_title = [](char*, const char*, int) { return 1; };
  configurator::ConfigFile config{console, params, messages, file_name, inp_line};
};

struct ConfigCase {
  const char* what;
  std::string bytes;
  std::vector<std::pair<int, int16_t>> values;  // every other parameter is 0
  std::string title;
  friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.what; }
};

class BadConfigLines : public BadConfigFile, public ::testing::WithParamInterface<ConfigCase> {};

// All parameters start at 555 and the title at "untouched", so the test can tell three outcomes
// apart: set by the file, cleared by the load, or left alone.
TEST_P(BadConfigLines, ReadAsTheLineRulesSay) {
  const ConfigCase& c = GetParam();
  dir.put("4700.CFG", c.bytes);
  for (int16_t& v : params.param_value) v = 555;
  std::snprintf(config.file_tit, sizeof config.file_tit, "untouched");
  ASSERT_EQ(config.read_config(), 1);
  for (int n = 0; n < kParamCount; ++n) {
    int16_t expected = 0;
    for (const auto& [p, v] : c.values)
      if (p == n) expected = v;
    EXPECT_EQ(params.param_value[n], expected) << "parameter " << n;
  }
  EXPECT_EQ(std::string(config.file_tit), c.title);
  // strlen below the size of the buffer means that the terminating NUL is still inside it, even
  // after a line of a megabyte.
  EXPECT_LT(std::strlen(inp_line), sizeof inp_line);
}

// A line is kept to 79 characters: ".P5 " and 75 digits, or ".TITRE " and 72 of the title. Strings
// with a NUL inside are built with their length, because the constructor would otherwise stop at
// the first one. In the 28-byte case .P6 stands behind a NUL and .P7 on a line that begins with
// one, so only 5 and 8 are set. Where CR stands alone, .P6 13 is still part of the line of .P5 and
// is lost.
INSTANTIATE_TEST_SUITE_P(
    Files, BadConfigLines,
    ::testing::Values(
        ConfigCase{"line_of_a_megabyte", ".P5 7 ;" + kMegabyte + "\r\n.P6 8\r\n", {{5, 7}, {6, 8}}, "untouched"},
        ConfigCase{"megabyte_without_a_line_end", ".P5 7 " + kMegabyte, {{5, 7}}, "untouched"},
        // Only 75 of its digits are kept; the number is beyond any long: the low bits of the largest.
        ConfigCase{"value_of_a_megabyte", ".P5 " + std::string(1 << 20, '9') + "\r\n.P6 8\r\n", {{5, -1}, {6, 8}},
                   "untouched"},
        ConfigCase{"parameter_number_of_a_megabyte", ".P" + std::string(1 << 20, '1') + " 5\r\n.P6 8\r\n", {{6, 8}},
                   "untouched"},
        ConfigCase{"title_of_a_megabyte", ".TITRE " + kMegabyte + "\r\n.P6 8\r\n", {{6, 8}}, std::string(72, 'x')},
        ConfigCase{"nul_ends_what_a_line_says", std::string(".P5 1\0.P6 2\r\n\0.P7 3\r\n.P8 4\r\n", 28),
                   {{5, 1}, {8, 4}}, "untouched"},
        ConfigCase{"megabyte_of_nul", std::string(1 << 20, '\0') + "\r\n.P6 8\r\n", {{6, 8}}, "untouched"},
        ConfigCase{"cr_alone_does_not_end_a_line", ".P5 12\r.P6 13\r\n.P7 14\r\n", {{5, 12}, {7, 14}}, "untouched"},
        ConfigCase{"control_and_escape_bytes", ".TITRE \x1b[31mred\a\b\x7f\r\n.P5 7 ; \x1b]0;x\a\r\n", {{5, 7}},
                   "\x1b[31mred\a\b\x7f\n"},
        ConfigCase{"one_parameter_line_among_binary", std::string("\x7f" "ELF\x02\x01\0\0\n.P 9 3\n\xff\xfe", 18), {{9, 3}},
                   "untouched"},
        ConfigCase{"parameter_line_without_a_value", ".P 4\r\n", {}, "untouched"}),
    [](const auto& info) { return std::string(info.param.what); });

// Not one line names a parameter by its number: loaded, such a file would
// clear every value, and online send the zeros to the drive.
struct NoParameterCase {
  const char* what;
  std::string bytes;
  friend void PrintTo(const NoParameterCase& c, std::ostream* os) { *os << c.what; }
};

// Shares the fixture with the cases above, but here read_config has to return 0 and leave values,
// known flags and title as they were.
class NoConfigurationFile : public BadConfigFile, public ::testing::WithParamInterface<NoParameterCase> {};

TEST_P(NoConfigurationFile, IsReportedOnRow24AndChangesNothing) {
  dir.put("4700.CFG", GetParam().bytes);
  for (int n = 0; n < kParamCount; ++n) {
    // No value is 0 and the known flags alternate, so clearing the table shows, and so does
    // setting all flags alike.
    params.param_value[n] = static_cast<int16_t>(n + 1);
    params.param_known[n] = n % 2 == 0;
  }
  std::snprintf(config.file_tit, sizeof config.file_tit, "untouched");
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(console.row_text(24), padded("No parameter line (.P) in this file: nothing loaded", 80));
  for (int n = 0; n < kParamCount; ++n) {
    EXPECT_EQ(params.param_value[n], n + 1) << "parameter " << n;
    EXPECT_EQ(params.param_known[n], n % 2 == 0) << "parameter " << n;
  }
  EXPECT_STREQ(config.file_tit, "untouched");
}

// What counts is a capital .P at the start of a line with a number from 0 to 207 after it. 208,
// 999 and -1 are outside, .p is not recognised, and a .P5 within a title line is only text.
INSTANTIATE_TEST_SUITE_P(
    Files, NoConfigurationFile,
    ::testing::Values(NoParameterCase{"empty", ""}, NoParameterCase{"only_a_ctrl_z", "\x1a"},
                      NoParameterCase{"only_a_title", ".TITRE Machine 3\r\n\r\n"},
                      NoParameterCase{"binary", std::string("\x7f" "ELF\x02\x01\0\0\xff\xfe.\x03P\n\x1a", 15)},
                      NoParameterCase{"text_of_another_kind", "[drive]\r\naxis=1\r\np5=100\r\n.p 5 100\r\n"},
                      NoParameterCase{"p_without_a_number", ".Pabc\r\n.P ;\r\n"},
                      NoParameterCase{"numbers_beyond_207", ".P208 5\r\n.P-1 5\r\n.P999 1\r\n"},
                      NoParameterCase{"p_only_inside_title_lines", ".TITRE .P5 7\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BadConfigFile, ControlBytesOfATitleAreWrittenBackUnchanged) {
  dir.put("4700.CFG", ".TITRE \x1b[2J\a\b\r\x7f end\r\n.P5 7\r\n");
  ASSERT_EQ(config.read_config(), 1);
  ASSERT_EQ(config.write_config(keep_title), 1);
  // The 23 bytes are the 19 of the title line up to "end" and two line ends, so an empty line
  // follows the title. The CR inside the title stays a single CR.
  EXPECT_EQ(dir.get("4700.CFG").substr(0, 23), ".TITRE \x1b[2J\a\b\r\x7f end\r\n\r\n");
}

struct UnusableCase {
  const char* what;
  // A plain function pointer is enough, since none of the lambdas below captures anything.
  void (*make)(const TempDir&);  // puts the obstacle where 4700.CFG would be
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.what; }

class UnusableConfigFile : public BadConfigFile, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableConfigFile, IsReportedOnRow24AndChangesNothing) {
  GetParam().make(dir);
  // Listed after the obstacle was made and compared at the end, so a temporary file left behind or
  // an obstacle replaced by a file would both show.
  const std::vector<std::string> before = dir.entries();
  params.param_value[7] = 77;
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(console.row_text(24).substr(0, 37), kCantOf);
  EXPECT_EQ(params.param_value[7], 77);
  // Row 24 is emptied between the two calls, so the second message can only come from
  // write_config.
  console.gotoxy(1, 24);
  console.clreol();
  EXPECT_EQ(config.write_config(keep_title), 0);
  EXPECT_EQ(console.row_text(24).substr(0, 37), kCantOf);
  EXPECT_EQ(dir.entries(), before) << "nothing made, nothing replaced";
}

// A plain open of a pipe for reading waits for a writer, so a reader that did so would hang here
// instead of failing. Opening the dangling link for writing could create "nowhere", which the list
// of entries would show. The lower-case directory is in the way because the name is matched
// without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Obstacles, UnusableConfigFile,
    ::testing::Values(UnusableCase{"directory", [](const TempDir& d) { mkdir(d.file("4700.CFG").c_str(), 0700); }},
                      UnusableCase{"directory_in_another_case",
                                   [](const TempDir& d) { mkdir(d.file("4700.cfg").c_str(), 0700); }},
                      UnusableCase{"pipe", [](const TempDir& d) { mkfifo(d.file("4700.CFG").c_str(), 0600); }},
                      UnusableCase{"dangling_link",
                                   [](const TempDir& d) { symlink("nowhere", d.file("4700.CFG").c_str()); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BadConfigFile, DeviceNamedWithBackslashesIsNotRead) {
  // "\dev\zero" can be typed at the prompt; it would never end.
  std::snprintf(file_name, sizeof file_name, "%s", "\\dev\\zero");
  params.param_value[7] = 77;
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(params.param_value[7], 77);
}

TEST_F(BadConfigFile, FileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "runs as root, where permissions stop nothing; the directory cases stand in";
  dir.put("4700.CFG", ".P5 7\r\n");
  // With no permission bits left, the file is still found by name but cannot be opened, so the
  // failure comes from the open and not from a missing file.
  ASSERT_EQ(chmod(dir.file("4700.CFG").c_str(), 0), 0);
  params.param_value[5] = 55;
  EXPECT_EQ(config.read_config(), 0);
  EXPECT_EQ(params.param_value[5], 55);
  EXPECT_EQ(console.row_text(24).substr(0, 37), kCantOf);
}

TEST_F(BadConfigFile, DirectoryWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "runs as root, where permissions stop nothing; the full-disk case stands in";
  dir.put("4700.CFG", "old\r\n");
  // 0500 still lets the directory be listed and entered, but no entry can be added, renamed or
  // removed.
  ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
  EXPECT_EQ(config.write_config(keep_title), 0);
  EXPECT_EQ(console.row_text(24).substr(0, 37), kCantOf);
  // Write permission is given back, since the entries of the directory could not be removed
  // without it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  // The old file itself was still writable, so its unchanged bytes show that write_config does not
  // fall back on writing into it directly.
  EXPECT_EQ(dir.get("4700.CFG"), "old\r\n");
}

// ---- message files --------------------------------------------------------------

class BadMessageFile : public ::testing::Test {
 protected:
  BadMessageFile() { params.start_up(); }
  // Puts the bytes into a file and returns what read_tit makes of it, 1 when it was read; the same
  // object can then write the dump.
  int read(const std::string& bytes) {
    dir.put("texts.msg", bytes);
    return file.read_tit(dir.file("texts.msg").c_str());
  }

  TempDir dir;
  platform::Console console;
  configurator::ParamTable params;
  configurator::Messages messages;
  // Never handed to the reader, so it keeps the built-in texts and also gives the length that each
  // message must keep.
  const configurator::Messages builtin;
  configurator::TextBuffer inp_line = "";
  configurator::MessageFile file{console, params, messages, inp_line};
};

struct MessageCase {
  const char* what;
  std::string bytes;
  std::vector<std::pair<int, std::string>> names;     // every other name is blank
  std::vector<std::pair<int, std::string>> messages;  // every other message is built in
  friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }
};

class BadMessageLines : public BadMessageFile, public ::testing::WithParamInterface<MessageCase> {};

// Names come out 39 characters long and every message as long as its built-in text, whatever the
// file holds: longer text is cut and shorter text filled with blanks.
TEST_P(BadMessageLines, ReadAsTheLineRulesSayAndKeepEveryLength) {
  const MessageCase& c = GetParam();
  ASSERT_EQ(read(c.bytes), 1);
  for (int n = 0; n < kParamCount; ++n) {
    std::string expected;
    for (const auto& [k, text] : c.names)
      if (k == n) expected = text;
    // A file that is read blanks every name it does not give, whereas a message it does not give
    // keeps its built-in text.
    EXPECT_EQ(std::string(params.param_name[n]), padded(expected, 39)) << "name " << n;
  }
  for (int n = 0; n < kMessageCount; ++n) {
    std::string expected = builtin.msgptr(n);
    for (const auto& [k, text] : c.messages)
      if (k == n) expected = padded(text, expected.size());
    EXPECT_EQ(std::string(messages.msgptr(n)), expected) << "message " << n;
  }
}

// A name keeps the blank after its number, so ".P1 ab" gives " ab", whereas ".MSG7 ef" gives "ef"
// without it. The 24 bytes of the NUL case are 11 for the first line and 13 for the second, and
// what follows each NUL is dropped up to the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMessageLines,
    ::testing::Values(
        MessageCase{"line_of_a_megabyte", ".P1 " + kMegabyte + "\r\n.P2 B\r\n", {{1, " " + kMegabyte}, {2, " B"}}, {}},
        MessageCase{"message_of_a_megabyte", ".MSG7 " + kMegabyte + "\r\n", {}, {{7, kMegabyte}}},
        MessageCase{"number_of_a_megabyte", ".P" + std::string(1 << 20, '1') + " X\r\n.P2 B\r\n", {{2, " B"}}, {}},
        MessageCase{"megabyte_without_a_line_end", ".MSG7 " + kMegabyte, {}, {{7, kMegabyte}}},
        MessageCase{"nul_ends_the_text", std::string(".P1 ab\0cd\r\n.MSG7 ef\0gh\r\n", 24), {{1, " ab"}},
                    {{7, "ef"}}},
        MessageCase{"megabyte_of_nul", std::string(1 << 20, '\0') + "\r\n.P2 B\r\n", {{2, " B"}}, {}},
        MessageCase{"cr_alone_stays_in_the_text", ".P1 a\rb\r\n.MSG7 c\rd\r\n", {{1, " a\rb"}}, {{7, "c\rd"}}},
        MessageCase{"control_and_escape_bytes", ".P1 \x1b[2J\a\b\x7f\r\n.MSG5 \x1b]0;title\a\x1b[31m red\r\n",
                    {{1, " \x1b[2J\a\b\x7f"}},
                    {{5, "\x1b]0;title\a\x1b[31m red"}}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(BadMessageFile, ControlBytesGoIntoTheDumpUnchanged) {
  ASSERT_EQ(read(".P1 \x1b[2J\a\r\n.MSG7 c\rd\b\r\n"), 1);
  ASSERT_EQ(file.write_dump(dir.path()), 1);
  const std::string dump = dir.get("MSGOUT.TXT");
  // Two blanks after .P1: one separates, the other is part of the name. The name has 6 characters
  // and 33 blanks, which makes 39.
  EXPECT_NE(dump.find("\r\n.P1  \x1b[2J\a" + std::string(33, ' ') + "\r\n"), std::string::npos);
  // Message 7 is 37 characters long: the 4 read from the file and 33 blanks.
  EXPECT_NE(dump.find("\r\n.MSG7 c\rd\b" + std::string(33, ' ') + "\r\n"), std::string::npos);
}

TEST_F(BadMessageFile, DirectoryInPlaceOfTheFileKeepsTheBuiltInTexts) {
  ASSERT_EQ(mkdir(dir.file("texts.msg").c_str(), 0700), 0);
  EXPECT_EQ(file.read_tit(dir.file("texts.msg").c_str()), 0);
  EXPECT_EQ(console.row_text(23).substr(0, 38), "Cannot open file                      ");
  // A second table after start_up() alone gives the names as they were before read_tit, which must
  // not blank them when the file cannot be opened.
  const configurator::ParamTable builtin_names = [] {
    configurator::ParamTable t;
    t.start_up();
    return t;
  }();
  for (int n = 0; n < kParamCount; ++n) EXPECT_STREQ(params.param_name[n], builtin_names.param_name[n]) << n;
  for (int n = 0; n < kMessageCount; ++n) EXPECT_STREQ(messages.msgptr(n), builtin.msgptr(n)) << n;
}

TEST_F(BadMessageFile, NameOfTheFileShowsAsGlyphs) {
  // The name comes from the command line; its bytes must not move the cursor.
  const std::string name = dir.file("a\rb\bc");
  EXPECT_EQ(file.read_tit(name.c_str()), 0);
  const std::string row = console.row_text(23);
  // The name begins after the 38 columns of the message. Had its CR moved the cursor, the text
  // after it would have overwritten "Cannot open file" at the start of the row.
  EXPECT_EQ(row.substr(38, name.size()), name);
  EXPECT_EQ(row.substr(0, 17), "Cannot open file ");
  EXPECT_EQ(console.bell_count(), 0u);
}

}  // namespace
