// Files on Windows: names as typed (the file system ignores case itself),
// regular files only, and a replaced file whose old contents stay until the
// new ones are on disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/safe_file_writer.h"
#include "platform/file_lookup.h"
#include "platform/regular_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, with helpers that write and read in binary mode,
// so that the bytes compared are those on disk.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep runs side by side apart. A parameterised test's
    // name holds a slash, which makes two levels, hence create_directories.
    dir_ = fs::temp_directory_path() / ("kep-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a directory that can't be cleared does not
    // fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The order is whatever the file system gives; a test that expects several names has to sort
  // them.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  static std::string read_all(std::FILE* f) {
    std::string s;
    // An int, so that a byte 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
  }

  fs::path dir_;
};

TEST_F(WindowsFiles, NameFindsTheFileWhateverItsCaseAndTrailingBlanks) {
  put("4700.CFG", "x");
  const platform::FoundFile f = platform::find_file(path("4700.cfg") + "  ");
  EXPECT_EQ(f.status, platform::FoundFile::Status::kFound);
  // The path found keeps the case as typed, not the one on disk, and loses its trailing blanks.
  EXPECT_EQ(f.path, path("4700.cfg"));
  const platform::FoundFile missing = platform::find_file(path("none.cfg"));
  EXPECT_EQ(missing.status, platform::FoundFile::Status::kNotFound);
  EXPECT_EQ(missing.path, path("none.cfg")) << "where it would be made";
  EXPECT_EQ(platform::find_file("   ").status, platform::FoundFile::Status::kNotFound);
}

// Reading in text mode would turn CR LF into LF and stop at the Ctrl-Z (0x1A); equal contents show
// that neither happens.
TEST_F(WindowsFiles, RegularFileIsReadAsOnDiskLineEndsAndCtrlZIncluded) {
  put("a.cfg", ".TITRE x\r\n.P 1 2\r\n\x1A");
  platform::OpenedFile f = platform::open_regular_file(path("A.CFG"));
  ASSERT_TRUE(f.stream) << f.why_not;
  EXPECT_EQ(read_all(f.stream.get()), ".TITRE x\r\n.P 1 2\r\n\x1A");
}

struct RefusedCase {
  const char* name;
  const char* typed;  // inside the test's directory unless absolute
  bool in_dir;
  const char* why;
};

// Takes the parameter through WithParamInterface because WindowsFiles already brings in the Test
// base, which TestWithParam would bring in a second time.
class RefusedFile : public WindowsFiles, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFile, SaysWhy) {
  const RefusedCase& c = GetParam();
  fs::create_directory(dir_ / "sub");
  const std::string typed = c.in_dir ? path(c.typed) : c.typed;
  platform::OpenedFile f = platform::open_regular_file(typed);
  EXPECT_FALSE(f.stream);
  EXPECT_EQ(f.why_not, c.why);
}

// The last case has no file "nul" in the directory, yet the answer is a device and not a missing
// file: the name decides, even behind a path.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedFile,
    ::testing::Values(RefusedCase{"missing", "none.hex", true, "No such file or directory"},
                      RefusedCase{"directory", "sub", true, "A directory, not a file"},
                      RefusedCase{"empty", "", false, "No such file or directory"},
                      RefusedCase{"console", "CON", false, "A device, not a file"},
                      RefusedCase{"null_device", "NUL", false, "A device, not a file"},
                      RefusedCase{"device_name_in_a_directory", "nul", true, "A device, not a file"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsFiles, WriterReplacesTheFileAndLeavesNoTemporaryFile) {
  put("4700.CFG", "old");
  platform::SafeFileWriter w;
  ASSERT_TRUE(w.open(path("4700.cfg")));
  w.write("new\r\n");
  EXPECT_EQ(get("4700.CFG"), "old") << "untouched until the commit";
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(get("4700.CFG"), "new\r\n");
  // One entry means both that the temporary file is gone and that the other spelling did not make
  // a second file.
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(WindowsFiles, WriterMakesANewFile) {
  platform::SafeFileWriter w;
  ASSERT_TRUE(w.open(path("MSGOUT.TXT")));
  w.write("a\r\nb\r\n");
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(get("MSGOUT.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"MSGOUT.TXT"});
}

TEST_F(WindowsFiles, AbandonedWriteLeavesTheOldFile) {
  // The inner block ends the writer's life without a commit before the directory is looked at.
  put("4700.CFG", "old");
  {
    platform::SafeFileWriter w;
    ASSERT_TRUE(w.open(path("4700.CFG")));
    w.write("half");
  }
  EXPECT_EQ(get("4700.CFG"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"4700.CFG"});
}

// The one writer is tried three times; no refusal may leave a temporary file, so "sub" stays the
// only entry.
TEST_F(WindowsFiles, WriterRefusesDirectoriesAndDevices) {
  fs::create_directory(dir_ / "sub");
  platform::SafeFileWriter w;
  EXPECT_FALSE(w.open(path("sub")));
  EXPECT_FALSE(w.open("NUL"));
  EXPECT_FALSE(w.open(path("missing-dir\\x.cfg")));
  EXPECT_EQ(entries(), std::vector<std::string>{"sub"});
}

TEST_F(WindowsFiles, ReservedRoomBeyondWhatIsWrittenIsCutOff) {
  platform::SafeFileWriter w;
  ASSERT_TRUE(w.open(path("READ.BIN")));
  // 800 bytes are reserved and 300 written: the committed file must end at 300, without the unused
  // 500.
  ASSERT_TRUE(w.reserve(800));
  w.write(std::string(300, 'r'));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(get("READ.BIN"), std::string(300, 'r'));
  EXPECT_EQ(entries(), std::vector<std::string>{"READ.BIN"});
}

// A temporary file nobody has open is what a killed writer left: the next
// write there removes it. The one another writer has open, other names and
// directories stay.
TEST_F(WindowsFiles, WriterRemovesOnlyStaleTemporaryFiles) {
  platform::SafeFileWriter busy;
  ASSERT_TRUE(busy.open(path("BUSY.CFG")));
  busy.write("busy");
  // Near misses of the temporary name: four digits in place of eight, then a letter in front. The
  // directory after them has a fitting name but is no file.
  put("kep4700-abcd.tmp", "not ours");
  put("xkep4700-0000abcd.tmp", "not ours");
  fs::create_directory(dir_ / "kep4700-00000002.tmp");
  // Listed while the busy writer's temporary file is there and before the stale one is made, so
  // the stale one is the only name that has to vanish.
  std::vector<std::string> kept = entries();
  put("kep4700-0000abcd.tmp", "stale");

  platform::SafeFileWriter w;
  ASSERT_TRUE(w.open(path("4700.CFG")));
  w.write("new");
  ASSERT_TRUE(w.commit());
  // The commit adds this one name and leaves no temporary file of its own.
  kept.push_back("4700.CFG");
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> now = entries();
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, kept);

  // This commit can succeed only if the other writer's cleaning up spared the file still open
  // here.
  EXPECT_TRUE(busy.commit()) << "the other writer's file was left to it";
  EXPECT_EQ(get("BUSY.CFG"), "busy");
}

}  // namespace
