/*
 * Checks a writer that replaces a file as a whole or not at all. The order of calls is open,
 * perhaps reserve, write, then commit; until commit the contents sit in a temporary file in the
 * same directory and the old file can still be read. write gives no result that the tests look at,
 * so a failed write is learnt from commit, and error() holds the reason. Most tests end by listing
 * the directory, because a forgotten temporary file would be a failure too. Disk-full cases are
 * produced with a limit on file size.
 */
#include "platform/safe_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/file_size_limit.h"
#include "tests/support/kill_midway.h"
#include "temp_dir.h"

namespace {

using cfgfiles_test::TempDir;
using platform::SafeFileWriter;
using Names = std::vector<std::string>;

TEST(SafeFileWriter, CreatesANewFile) {
  TempDir dir;
  {
    SafeFileWriter out;
    ASSERT_TRUE(out.open(dir.file("new.cfg")));
    out.write("line 1\r\n");
    out.write("line 2\r\n");
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(dir.get("new.cfg"), "line 1\r\nline 2\r\n");
  EXPECT_EQ(dir.entries(), Names{"new.cfg"});
}

TEST(SafeFileWriter, ReplacesAndKeepsTheMode) {
  TempDir dir;
  dir.put("set.cfg", "old");
  ASSERT_EQ(chmod(dir.file("set.cfg").c_str(), 0640), 0);
  // This writer is still alive at the checks below, so the temporary file must be gone after
  // commit itself, not only after the destructor.
  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.file("set.cfg")));
  out.write("new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.get("set.cfg"), "new");
  struct stat st;
  ASSERT_EQ(stat(dir.file("set.cfg").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions, which the new contents must take
  // over from the old file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), Names{"set.cfg"});
}

TEST(SafeFileWriter, OldFileStaysUntilCommit) {
  TempDir dir;
  dir.put("set.cfg", "old");
  {
    // The inner block ends the writer's life without a commit; its destructor has to remove the
    // temporary file.
    SafeFileWriter out;
    ASSERT_TRUE(out.open(dir.file("set.cfg")));
    out.write("new contents");
    EXPECT_EQ(dir.get("set.cfg"), "old");
  }  // dropped without commit
  EXPECT_EQ(dir.get("set.cfg"), "old");
  EXPECT_EQ(dir.entries(), Names{"set.cfg"});
}

TEST(SafeFileWriter, ReplacesTheFileOfAnotherLetterCase) {
  TempDir dir;
  dir.put("4700.cfg", "old");
  SafeFileWriter out;
  // The name on disk wins over the typed one: the file stays 4700.cfg, and no second file 4700.CFG
  // appears beside it.
  ASSERT_TRUE(out.open(dir.file("4700.CFG")));
  out.write("new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.entries(), Names{"4700.cfg"});
  EXPECT_EQ(dir.get("4700.cfg"), "new");
}

TEST(SafeFileWriter, NewFileInADosSpelledDirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sets").c_str(), 0700), 0);
  SafeFileWriter out;
  // Backslashes separate directories as in DOS. No file of this name exists yet, so the new one
  // keeps the typed letter case.
  ASSERT_TRUE(out.open(dir.path() + "\\sets\\M3.CFG"));
  out.write("x");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.get("sets/M3.CFG"), "x");
}

// The directories of a typed name are found whatever their case, for a new
// file as for one that is replaced.
TEST(SafeFileWriter, DirectoriesOfAnotherLetterCase) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("SETS").c_str(), 0700), 0);
  dir.put("SETS/old.cfg", "old");
  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.path() + "\\sets\\M3.CFG"));
  out.write("new file");
  ASSERT_TRUE(out.commit());
  // The same writer is opened again after its commit; one object can write several files in turn.
  ASSERT_TRUE(out.open(dir.path() + "\\Sets\\OLD.CFG"));
  out.write("replaced");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.entries(), Names{"SETS"});
  EXPECT_EQ(dir.get("SETS/M3.CFG"), "new file");
  EXPECT_EQ(dir.get("SETS/old.cfg"), "replaced");
}

TEST(SafeFileWriter, TrailingBlanksOfATypedNameAreDropped) {
  TempDir dir;
  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.file("new.cfg  ")));
  out.write("x");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.entries(), Names{"new.cfg"});
  // Nothing is left of this name once the blanks are dropped, so it is refused.
  EXPECT_FALSE(out.open("   "));
}

TEST(SafeFileWriter, RefusesAnAmbiguousName) {
  TempDir dir;
  dir.put("a.cfg", "1");
  dir.put("A.cfg", "2");
  SafeFileWriter out;
  // The typed name equals neither file exactly and matches both when case is ignored, so the
  // writer must not choose one.
  EXPECT_FALSE(out.open(dir.file("A.CFG")));
  EXPECT_EQ(dir.get("a.cfg"), "1");
  EXPECT_EQ(dir.get("A.cfg"), "2");
}

TEST(SafeFileWriter, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  // The link's target does not exist. Opening it must not create "nowhere", which the listing
  // below would show.
  ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
  SafeFileWriter out;
  // Each refusal says why, for the messages that name the file.
  const std::pair<std::string, std::string> refused[] = {
      {dir.file("adir"), "not a regular file"},
      {dir.file("pipe"), "not a regular file"},
      {dir.file("dangling"), "not a regular file"},
      {dir.file("missing/x.cfg"), "No such file or directory"},
      {"", "no file can have this name"},
  };
  for (const auto& [name, why] : refused) {
    EXPECT_FALSE(out.open(name)) << name;
    EXPECT_EQ(out.error(), why) << name;
  }
  EXPECT_EQ(dir.entries(), (Names{"adir", "dangling", "pipe"}));
  struct stat st;
  // lstat looks at the name itself; that the pipe is still a pipe shows it was not replaced by a
  // regular file.
  ASSERT_EQ(lstat(dir.file("pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(SafeFileWriter, ALinkStaysALink) {
  TempDir dir;
  dir.put("real.cfg", "old");
  ASSERT_EQ(symlink("real.cfg", dir.file("link.cfg").c_str()), 0);
  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.file("link.cfg")));
  out.write("new");
  ASSERT_TRUE(out.commit());
  struct stat st;
  // lstat does not follow the link, so this fails if commit put a regular file in the link's
  // place. The new contents must arrive in real.cfg.
  ASSERT_EQ(lstat(dir.file("link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.get("real.cfg"), "new");
}

TEST(SafeFileWriter, FullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string old(3000, 'o');
  dir.put("set.cfg", old);
  // The codes tell the failures apart: 1 is a commit that claimed success, 2 a failed open, 3 a
  // wrong reason. The old file is made before the limit applies, so it may be larger than 1000
  // bytes.
  const int rc = test_support::run_with_file_size_limit(1000, [&] {
    SafeFileWriter out;
    if (!out.open(dir.file("set.cfg"))) return 2;
    out.write(std::string(5000, 'n'));
    if (out.commit()) return 1;
    return out.error() == "File too large" ? 0 : 3;
  });
  EXPECT_EQ(rc, 0) << "the write past the limit must be reported, with its reason";
  EXPECT_EQ(dir.get("set.cfg"), old);
  EXPECT_EQ(dir.entries(), Names{"set.cfg"});
}

TEST(SafeFileWriter, FailureAtTheFinalFlushIsReported) {
  TempDir dir;
  // Small enough to stay in the stdio buffer until commit.
  const int rc = test_support::run_with_file_size_limit(10, [&] {
    SafeFileWriter out;
    if (!out.open(dir.file("set.cfg"))) return 2;
    out.write(std::string(100, 'n'));
    if (out.commit()) return 1;
    return out.error() == "File too large" ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
  // There was no old file here, so a failed commit must leave the directory empty, without a
  // truncated set.cfg.
  EXPECT_TRUE(dir.entries().empty());
}

// Room set aside up front, on a disk with room for 1000 bytes of the file:
// refused at once when it is not there, and never more than was written
// left in the file.
struct ReserveCase {
  const char* name;
  uint64_t reserve;
  size_t write;
  // Whether reserve should succeed; if not, the old contents must still be there.
  bool room;
};

TEST(SafeFileWriter, ReserveFindsAFullDiskBeforeAnyWrite) {
  // With a limit of 1000, 5000 is refused although only 10 bytes would be written, and exactly
  // 1000 still fits. Reserving 800 and writing 300 must leave a file of 300 bytes, without the
  // unused 500.
  const ReserveCase cases[] = {
      {"more than the disk holds", 5000, 10, false},
      {"more than is written", 800, 300, true},
      {"all the disk holds", 1000, 1000, true},
      {"nothing", 0, 20, true},
  };
  for (const ReserveCase& c : cases) {
    TempDir dir;
    dir.put("set.cfg", "old");
    const int rc = test_support::run_with_file_size_limit(1000, [&] {
      SafeFileWriter out;
      if (!out.open(dir.file("set.cfg"))) return 10;
      if (!out.reserve(c.reserve)) return out.error() == "File too large" ? 1 : 11;
      out.write(std::string(c.write, 'n'));
      return out.commit() ? 0 : 12;
    });
    EXPECT_EQ(rc, c.room ? 0 : 1) << c.name << " (1: refused with its reason, 1x: a step failed)";
    EXPECT_EQ(dir.get("set.cfg"), c.room ? std::string(c.write, 'n') : "old") << c.name;
    EXPECT_EQ(dir.entries(), Names{"set.cfg"}) << c.name;
  }
}

TEST(SafeFileWriter, RemovesTheTemporaryFileOfAKilledWriter) {
  TempDir dir;
  dir.put("set.cfg", "old");
  // A killed process runs no destructor, so its temporary file stays until a later writer in the
  // same directory clears it away.
  ASSERT_TRUE(test_support::kill_a_writer_of(dir.file("set.cfg")));
  ASSERT_EQ(dir.entries().size(), 2u) << "the killed writer's temporary file is there";
  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.file("set.cfg")));
  out.write("new");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(dir.entries(), Names{"set.cfg"});
  EXPECT_EQ(dir.get("set.cfg"), "new");
}

// Only its own stale files go: not the file another writer is writing now,
// nor other names, links, directories, pipes, or other users' files.
TEST(SafeFileWriter, RemovesNothingButItsOwnStaleFiles) {
  TempDir dir;
  // Kept open through the whole test, so its temporary file is in use while the second writer
  // clears up.
  SafeFileWriter busy;
  ASSERT_TRUE(busy.open(dir.file("busy.cfg")));
  busy.write("busy");
  dir.put("victim", "v");
  // Near misses of the pattern, which is .kep4700-, eight lower-case hex digits and .tmp: capital
  // digits, too few digits, no leading dot, a character too many, a g, and a plus sign that a
  // lenient number parser would accept.
  for (const char* name : {".kep4700-0000ABCD.tmp", ".kep4700-abcd.tmp", "kep4700-0000abcd.tmp",
                           ".kep4700-0000abcd.tmp~", ".kep4700-0000abcg.tmp", ".kep4700-+000abcd.tmp"})
    dir.put(name, "not ours");
  // From here the names fit the pattern, but what they name is no regular file, or belongs to
  // someone else.
  ASSERT_EQ(symlink("victim", dir.file(".kep4700-00000001.tmp").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file(".kep4700-00000002.tmp").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file(".kep4700-00000003.tmp").c_str(), 0600), 0);
  if (geteuid() == 0) {  // only root can give a file away
    dir.put(".kep4700-00000004.tmp", "another user's");
    ASSERT_EQ(chown(dir.file(".kep4700-00000004.tmp").c_str(), 65534, 65534), 0);
  }
  // Taken before the stale file is made, so that file is the only one expected to vanish. The list
  // includes the temporary file of busy.
  Names kept = dir.entries();
  dir.put(".kep4700-0000abcd.tmp", "stale");

  SafeFileWriter out;
  ASSERT_TRUE(out.open(dir.file("set.cfg")));
  out.write("new");
  ASSERT_TRUE(out.commit());
  kept.push_back("set.cfg");
  // The new name was added at the end, while entries() is compared as a sorted list.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.entries(), kept);
  EXPECT_EQ(dir.get("victim"), "v");

  EXPECT_TRUE(busy.commit()) << "the other writer's file was left to it";
  EXPECT_EQ(dir.get("busy.cfg"), "busy");
}

}  // namespace
