// Files the operator names, opened for reading only when they are regular
// files, by both programs.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using platform::open_regular_file;

std::string read_all(std::FILE* f) {
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(RegularFile, OpensTheFileWhateverTheLetterCase) {
  TempDir dir;
  dir.put("Fw.Hex", ":00000001FF\r\n");
  for (const char* typed : {"Fw.Hex", "FW.HEX", "fw.hex"}) {
    const platform::OpenedFile f = open_regular_file(dir.file(typed));
    ASSERT_TRUE(f.stream) << typed << ": " << f.why_not;
    EXPECT_TRUE(f.why_not.empty());
    // Read as any file is read: the open's O_NONBLOCK is gone.
    EXPECT_EQ(fcntl(fileno(f.stream.get()), F_GETFL) & O_NONBLOCK, 0) << typed;
    EXPECT_EQ(read_all(f.stream.get()), ":00000001FF\r\n") << typed;
  }
}

// Every refusal says why, in words for the operator's screen.
TEST(RegularFile, WhatIsNotARegularFileIsRefusedWithItsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("dir.hex"));
  ASSERT_EQ(mkfifo(dir.file("pipe.hex").c_str(), 0600), 0);  // an open would wait for a writer
  std::filesystem::create_symlink("/dev/null", dir.file("device.hex"));
  dir.put("twice.hex", "a");
  dir.put("TWICE.HEX", "b");
  const struct {
    const char* typed;
    const char* why;
  } cases[] = {
      {"missing.hex", "No such file or directory"},
      {"dir.hex", "A directory, not a file"},
      {"pipe.hex", "A pipe, not a file"},
      {"device.hex", "A device, not a file"},
      {"Twice.hex", "Several files have this name in different letter case"},
  };
  for (const auto& c : cases) {
    const platform::OpenedFile f = open_regular_file(dir.file(c.typed));
    EXPECT_FALSE(f.stream) << c.typed;
    EXPECT_EQ(f.why_not, c.why) << c.typed;
  }
  EXPECT_EQ(open_regular_file("").why_not, "No such file or directory");
}

}  // namespace
