// "T" with files that no tool should have written, or that are no files at
// all: huge lines and tokens, NUL bytes, old Mac line ends, control and
// escape bytes, pipes, devices, directories, names that hold control bytes.
// Each ends with a plain message (or programs what the file says) and
// leaves the screen in order.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

constexpr const char* kProgrammed = "programmation succesfully ended.";
constexpr size_t kMiB = 1u << 20;

std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

// The banner stands where it was drawn, whatever the file did to the rows below.
void expect_banner(const TarnHarness& t) {
  EXPECT_EQ(t.host.console.cell(1, 1).ch, 0xDA) << t.screen();
  EXPECT_EQ(t.host.text_at(4, 2, 14), "K E P  4 7 0 0") << t.screen();
  EXPECT_EQ(t.host.console.cell(1, 7).ch, 0xC0) << t.screen();
}

struct BadFile {
  const char* name;
  std::string content;
  std::vector<std::string> shown = {};  // each somewhere on the screen
  size_t frames = 0;               // block frames sent
  bool success = false;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, EndWithAPlainMessage) {
  const BadFile& c = GetParam();
  TempDir dir;
  const std::string path = dir.put("f.hex", c.content);
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(path + "\r");
  t.run();
  const std::string s = all_text(t);
  for (const std::string& m : c.shown) EXPECT_NE(s.find(m), std::string::npos) << "missing: " << m << "\n" << t.screen();
  EXPECT_EQ(s.find(kProgrammed) != std::string::npos, c.success) << t.screen();
  EXPECT_EQ(t.monitor.blocs.size(), c.frames);
  if (c.success) {
    EXPECT_EQ(t.monitor.flash[0x00], 0x00);
    EXPECT_EQ(t.monitor.flash[0x0F], 0x0F);
  }
  expect_banner(t);
  EXPECT_EQ(t.host.console.bell_count(), 0u);
}

const std::string kRecord = data(0, counting(16));

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    testing::Values(
        BadFile{.name = "token_of_1_MiB",
                .content = ":" + std::string(kMiB, '0') + "\r\n" + kEnd,
                .shown = {" E R R O R : Record longer than 255 characters in line 1"}},
        BadFile{.name = "comment_token_of_1_MiB",
                .content = kRecord + std::string(kMiB, 'x') + "\r\n" + kEnd,
                .shown = {" E R R O R : Record longer than 255 characters in line 2"}},
        BadFile{.name = "line_of_1_MiB_of_blanks_before_the_records",
                .content = std::string(kMiB, ' ') + "\r\n" + kRecord + kEnd,
                .shown = {"read line   2"},
                .frames = 1,
                .success = true},
        BadFile{.name = "line_of_1_MiB_of_short_words",
                .content = [] {
                  std::string s;
                  while (s.size() < kMiB) s += "ab ";
                  return s + "\r\n" + kRecord + kEnd;
                }(),
                .frames = 1,
                .success = true},
        BadFile{.name = "NUL_in_a_record",
                .content = std::string(":10000000\0\0", 11) + "0102\r\n" + kEnd,
                .shown = {" E R R O R : Character 0x00 is not a hex digit in line 1"}},
        BadFile{.name = "NUL_bytes_only",
                .content = std::string(4096, '\0'),
                .shown = {" E R R O R : Record longer than 255 characters in line 1"}},
        BadFile{.name = "NUL_words_between_the_records_are_skipped",
                .content = std::string("\0\0\0\r\n", 5) + kRecord + std::string("\0\r\n", 3) + kEnd,
                .shown = {"read line   4"},
                .frames = 1,
                .success = true},
        BadFile{.name = "CR_alone_ends_the_lines",
                .content = record(0, 0, counting(16)) + "\r" + record(0x80, 0, counting(16, 0x80)) + "\r" +
                           ":00000001FF\r",
                .shown = {"read line   3"},
                .frames = 2,
                .success = true},
        BadFile{.name = "LF_alone_ends_the_lines",
                .content = record(0, 0, counting(16)) + "\n:00000001FF\n",
                .frames = 1,
                .success = true},
        BadFile{.name = "no_line_end_after_the_end_record",
                .content = kRecord + ":00000001FF",
                .frames = 1,
                .success = true},
        BadFile{.name = "escape_sequence_in_a_record",
                .content = ":10000000\x1b[2J\x1b[H0102030405060708090A0B0C\r\n" + kEnd,
                .shown = {" E R R O R : Character 0x1B is not a hex digit in line 1"}},
        BadFile{.name = "control_bytes_in_comments_are_skipped",
                .content = "\x1b[2J\x07\x08\x7f\x1b]0;title\x07\r\n" + kRecord + kEnd,
                .frames = 1,
                .success = true},
        BadFile{.name = "DOS_end_of_file_mark_after_the_end_record",
                .content = kRecord + kEnd + "\x1a",
                .frames = 1,
                .success = true},
        BadFile{.name = "file_cut_in_a_record",
                .content = kRecord + ":1000100001020304",
                .shown = {" E R R O R : Record shorter than its byte count in line 2"}},
        BadFile{.name = "binary_file",
                .content = [] {
                  std::string s;
                  for (int i = 0; i < 8192; ++i) s += static_cast<char>((i * 7919) & 0xFF);
                  return s;
                }(),
                .shown = {" E R R O R"}}),
    [](const testing::TestParamInfo<BadFile>& i) { return std::string(i.param.name); });

// Names that are not regular files: refused before a byte is read, with the reason.
struct NotAFile : testing::Test {
  void run_on(const std::string& name) {
    t.host.press('T');
    t.host.press_text(name + "\r");
    EXPECT_FALSE(t.run()) << "the program waits for the next key";
    text = all_text(t);
  }
  void expect_refused(const std::string& name, const std::string& why) {
    EXPECT_NE(text.find("        > Can't find file " + name + "!"), std::string::npos) << t.screen();
    EXPECT_NE(text.find("        > " + why + "."), std::string::npos) << t.screen();
    EXPECT_NE(text.find("        > Abort execution."), std::string::npos) << t.screen();
    EXPECT_EQ(text.find("read line"), std::string::npos) << "nothing was read" << t.screen();
    EXPECT_TRUE(t.monitor.blocs.empty());
    expect_banner(t);
  }
  TempDir dir;
  TarnHarness t;
  std::string text;
};

TEST_F(NotAFile, Directory) {
  const std::string p = dir.file("fw.hex");
  std::filesystem::create_directory(p);
  run_on(p);
  expect_refused(p, "A directory, not a file");
}

// A pipe would hold the program in open() until a writer came, deaf to every key.
TEST_F(NotAFile, PipeIsNotOpened) {
  const std::string p = dir.file("fw.hex");
  ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
  run_on(p);
  expect_refused(p, "A pipe, not a file");
}

// A device would be read as the file (the terminal: the operator's keys).
// A link to one in place of the file; the device is looked at, never opened.
TEST_F(NotAFile, DeviceIsNotOpened) {
  const std::string p = dir.file("fw.hex");
  std::filesystem::create_symlink("/dev/null", p);
  run_on(p);
  expect_refused(p, "A device, not a file");
}

TEST_F(NotAFile, MissingFileSaysWhy) {
  const std::string p = dir.file("none.hex");
  run_on(p);
  expect_refused(p, "No such file or directory");
}

TEST_F(NotAFile, UnreadableFileSaysWhy) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission; the open cannot fail this way";
  const std::string p = dir.put("fw.hex", kRecord + kEnd);
  ASSERT_EQ(chmod(p.c_str(), 0), 0);
  run_on(p);
  expect_refused(p, "Permission denied");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Another way for the open to fail, also as root: no descriptor left.
TEST_F(NotAFile, NoDescriptorLeftSaysWhy) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe) while none are left";
  const std::string p = dir.put("fw.hex", kRecord + kEnd);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = dup(2);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  run_on(p);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  expect_refused(p, "Too many open files");
  // With descriptors back the same file goes.
  t.host.press('T');
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(all_text(t).find(kProgrammed), std::string::npos) << t.screen();
}

// A file that opens but cannot be read, also as root: the process's own
// memory file reads address 0, which is not mapped (EIO).
TEST(ReadFailure, IsReportedAndNothingIsSent) {
  TempDir dir;
  const std::string p = dir.file("mem.hex");
  std::filesystem::create_symlink("/proc/self/mem", p);
  TarnHarness t;
  t.host.press('T');
  t.host.press_text(p + "\r");
  t.run();
  const std::string s = all_text(t);
  EXPECT_NE(s.find(" E R R O R : Can't read file " + p), std::string::npos) << t.screen();
  EXPECT_EQ(s.find(kProgrammed), std::string::npos) << t.screen();
  EXPECT_TRUE(t.monitor.blocs.empty());
  expect_banner(t);
}

// A name from the command line may hold any byte but NUL: control bytes show
// as their glyphs in their cells and move nothing, nor ring the bell.
TEST(FileName, ControlAndEscapeBytesShowAsGlyphs) {
  const std::string name = std::string("A\nB\rC\aD\bE\x1b[2J\x7f") + ".HEX";
  TarnHarness t({name});
  t.host.press('T');
  t.host.press_text("\r");
  t.host.press('C');
  t.host.press_text("\r");
  t.run();
  expect_banner(t);
  EXPECT_EQ(t.host.console.bell_count(), 0u);
  // Row 8: the question with the name between its parentheses, on one row.
  const std::string question = "TARN> T :         > Enter filename (" + name + "): ";
  EXPECT_EQ(t.host.row(8).substr(0, question.size()), question) << t.screen();
  const std::string refused = "        > Can't find file " + name + "!";
  EXPECT_EQ(t.host.row(9).substr(0, refused.size()), refused) << t.screen();
  EXPECT_EQ(t.host.row(10).substr(0, 36), "        > No such file or directory.") << t.screen();
  EXPECT_EQ(t.host.row(11).substr(0, 26), "        > Abort execution.") << t.screen();
  // The compare after it asks with the same name, on the row after the next prompt.
  const std::string again = "TARN> C :         > Enter filename (" + name + "): ";
  bool found = false;
  for (int r = 12; r <= 25; ++r) found = found || t.host.row(r).substr(0, again.size()) == again;
  EXPECT_TRUE(found) << t.screen();
  // Every cell holds the byte itself: the display shows its glyph.
  EXPECT_EQ(t.host.console.cell(38, 8).ch, '\n');
  EXPECT_EQ(t.host.console.cell(40, 8).ch, '\r');
  EXPECT_EQ(t.host.console.cell(44, 8).ch, '\b');
  EXPECT_EQ(t.host.console.cell(46, 8).ch, 0x1B);
}

// The drive's reply is shown as it came; bytes that are controls to the
// console show as glyphs instead of moving the dump about.
TEST(Reply, ControlBytesInADumpShowAsGlyphs) {
  TarnHarness t;
  t.monitor.read_reply = [](uint16_t) -> std::optional<std::string> {
    std::string r = "\x02" "1R\n\r\a\b";
    for (int i = 0; i < 128; ++i) r += i == 0 ? std::string("\n\r") : std::string("00");
    return r + "\x03" "x";
  };
  t.host.press('R');
  t.host.press_text("\r");
  t.run();
  expect_banner(t);
  EXPECT_EQ(t.host.console.bell_count(), 0u);
  const std::string s = all_text(t);
  const size_t at = s.find("Bloc number : \n\r\a\b");
  ASSERT_NE(at, std::string::npos) << t.screen();
  EXPECT_NE(s.find(" \n\r 00 00 00"), std::string::npos) << t.screen();
}

}  // namespace
}  // namespace tarntest
