/*
 * Tests find_file, which looks up a path typed in the DOS manner on a file system that tells upper
 * from lower case. It answers with a status and a path: the real spelling when found, nothing when
 * several names fit, and the place where a new file would go when there is none. Most tests build
 * a small directory tree, look up one spelling and compare both answers. posix_path, which only
 * rewrites the text of a name, is checked along the way.
 */
#include "platform/file_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using platform::find_file;
using Status = platform::FoundFile::Status;

// An exact match ends the search, so the second file does not make the name ambiguous. The two
// files can only exist side by side where case matters.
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

// "4700.CF" is the start of an existing name; a match has to cover the whole name.
TEST(FileLookup, NothingMatching) {
  TempDir dir;
  dir.put("4700.cfg", "x");
  EXPECT_EQ(find_file(dir.file("4701.CFG")).status, Status::kNotFound);
  EXPECT_EQ(find_file(dir.file("4700.CF")).status, Status::kNotFound);
  EXPECT_EQ(find_file(dir.file("nodir/4700.cfg")).status, Status::kNotFound);
  EXPECT_EQ(find_file("").status, Status::kNotFound);
}

// Every part of the path, as DOS found it: `sub\IN.CFG` is SUB/IN.CFG.
struct PathCase {
  const char* name;
  std::vector<const char*> dirs;  // made in this order
  std::vector<const char*> files;
  const char* typed;
  Status status;
  // Compared for kNotFound as well, since a caller can create the file there.
  const char* path;  // expected, under the directory; "" when none
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class EveryPart : public testing::TestWithParam<PathCase> {};

TEST_P(EveryPart, IsFoundWhateverItsCase) {
  const PathCase& c = GetParam();
  TempDir dir;
  // Parents have to be listed before their subdirectories, since mkdir makes one level at a time.
  for (const char* d : c.dirs) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0700), 0) << d;
  for (const char* f : c.files) dir.put(f, "x");
  const auto found = find_file(dir.path() + "/" + c.typed);
  EXPECT_EQ(found.status, c.status);
  EXPECT_EQ(found.path, *c.path ? dir.file(c.path) : "");
}

// The path is settled part by part from the left. "A/./../B/X.CFG" becomes "a/./../b/x.cfg": the
// dots are kept and the other parts take their real spelling. "Sub/a.cfg" is ambiguous although
// only SUB holds the file, because the directory is decided before looking further. After a part
// that is missing, the rest stays as typed: "sub/none/NEW.CFG" gives "SUB/none/NEW.CFG".
INSTANTIATE_TEST_SUITE_P(
    Paths, EveryPart,
    testing::Values(
        PathCase{"directory_in_other_case", {"SUB"}, {"SUB/IN.CFG"}, "sub\\IN.CFG", Status::kFound, "SUB/IN.CFG"},
        PathCase{"every_part_in_other_case", {"SUB"}, {"SUB/in.cfg"}, "sub/IN.CFG", Status::kFound, "SUB/in.cfg"},
        PathCase{"nested_directories", {"Sets", "Sets/M3"}, {"Sets/M3/a.cfg"}, "SETS\\m3\\A.CFG", Status::kFound,
                 "Sets/M3/a.cfg"},
        PathCase{"dot_and_dot_dot_as_typed", {"a", "b"}, {"b/x.cfg"}, "A/./../B/X.CFG", Status::kFound, "a/./../b/x.cfg"},
        PathCase{"exact_directory_first", {"SUB", "sub"}, {"SUB/a.cfg"}, "SUB/A.CFG", Status::kFound, "SUB/a.cfg"},
        PathCase{"several_directories_match", {"SUB", "sub"}, {"SUB/a.cfg"}, "Sub/a.cfg", Status::kAmbiguous, ""},
        // Not there: where it would be made, its directories as found.
        PathCase{"new_file_in_a_found_directory", {"SUB"}, {}, "sub/NEW.CFG", Status::kNotFound, "SUB/NEW.CFG"},
        PathCase{"missing_directory_left_as_typed", {"SUB"}, {}, "sub/none/NEW.CFG", Status::kNotFound,
                 "SUB/none/NEW.CFG"},
        PathCase{"a_file_is_no_directory", {}, {"a.cfg"}, "A.CFG/B.CFG", Status::kNotFound, "a.cfg/B.CFG"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0xE9 and 0xC9 differ by 0x20, just like a lower and upper case ASCII letter, so folding by that
// bit alone would match them wrongly. Bytes above 0x7F must be equal.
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
  // Only the separators change; finding the real case is left to find_file.
  EXPECT_EQ(platform::posix_path("..\\SETS\\A.CFG"), "../SETS/A.CFG");
}

TEST(FileLookup, TrailingBlanksAreNotPartOfTheName) {
  TempDir dir;
  dir.put("m3.cfg", "x");
  const auto found = find_file(dir.file("M3.CFG   "));
  EXPECT_EQ(found.status, Status::kFound);
  EXPECT_EQ(found.path, dir.file("m3.cfg"));
  // Blanks in front or inside can belong to a name and stay; a name of blanks alone becomes empty,
  // which find_file reports as not found.
  EXPECT_EQ(platform::posix_path(" a b  "), " a b");
  EXPECT_EQ(platform::posix_path("   "), "");
}

TEST(FileLookup, NameWithoutDirectoryIsLookedUpInTheCurrentOne) {
  TempDir dir;
  dir.put("french.msg", "x");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const auto found = find_file("FRENCH.MSG");
  // Goes back before the results are checked, as the current directory is shared by the whole
  // process and the temporary one is about to go.
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(found.status, Status::kFound);
  // The path stays relative, with no "./" or directory put in front.
  EXPECT_EQ(found.path, "french.msg");
}

}  // namespace
