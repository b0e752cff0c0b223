#include "configurator/file_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using configurator::find_file;
using Status = configurator::FoundFile::Status;

TEST(FileLookup, NameAsTypedWins) {
  TempDir dir;
  dir.put("4700.CFG", "upper");
  dir.put("4700.cfg", "lower");
  const auto found = find_file(dir.file("4700.cfg"));
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, dir.file("4700.cfg"));
}

TEST(FileLookup, OtherCaseFoundInItsDirectory) {
  TempDir dir;
  dir.put("4700.cfg", "x");
  const auto found = find_file(dir.file("4700.CFG"));
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, dir.file("4700.cfg"));
}

TEST(FileLookup, SeveralMatchesAreAnErrorNotAGuess) {
  TempDir dir;
  dir.put("Set.cfg", "a");
  dir.put("SET.cfg", "b");
  const auto found = find_file(dir.file("set.CFG"));
  EXPECT_EQ(found.status, Status::kAmbiguous);
  EXPECT_TRUE(found.path.empty());
}

TEST(FileLookup, NothingMatching) {
  TempDir dir;
  dir.put("4700.cfg", "x");
  EXPECT_EQ(find_file(dir.file("4701.CFG")).status, Status::kNotFound);
  EXPECT_EQ(find_file(dir.file("4700.CF")).status, Status::kNotFound);
  EXPECT_EQ(find_file(dir.file("nodir/4700.cfg")).status, Status::kNotFound);
  EXPECT_EQ(find_file("").status, Status::kNotFound);
}

TEST(FileLookup, OnlyTheLastComponentIgnoresCase) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  dir.put("sub/a.cfg", "x");
  EXPECT_EQ(find_file(dir.file("sub/A.CFG")).status, Status::kFound);
  EXPECT_EQ(find_file(dir.file("SUB/a.cfg")).status, Status::kNotFound);
}

TEST(FileLookup, OnlyAsciiLettersFold) {
  TempDir dir;
  dir.put("\x85t\xe9.cfg", "x");
  EXPECT_EQ(find_file(dir.file("\x85T\xe9.CFG")).status, Status::kFound);
  EXPECT_EQ(find_file(dir.file("\x85T\xc9.CFG")).status, Status::kNotFound);
}

TEST(FileLookup, BackslashesSeparateDirectoriesAsOnDos) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sets").c_str(), 0700), 0);
  dir.put("sets/m3.cfg", "x");
  const auto found = find_file(dir.path() + "\\sets\\M3.CFG");
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, dir.file("sets/m3.cfg"));
  EXPECT_EQ(configurator::posix_path("..\\SETS\\A.CFG"), "../SETS/A.CFG");
}

TEST(FileLookup, TrailingBlanksAreNotPartOfTheName) {
  TempDir dir;
  dir.put("m3.cfg", "x");
  const auto found = find_file(dir.file("M3.CFG   "));
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, dir.file("m3.cfg"));
  EXPECT_EQ(configurator::posix_path(" a b  "), " a b");
  EXPECT_EQ(configurator::posix_path("   "), "");
}

TEST(FileLookup, NameWithoutDirectoryIsLookedUpInTheCurrentOne) {
  TempDir dir;
  dir.put("french.msg", "x");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const auto found = find_file("FRENCH.MSG");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, "french.msg");
}

}  // namespace
