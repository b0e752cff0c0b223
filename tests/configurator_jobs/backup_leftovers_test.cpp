// A backup killed in the middle leaves its temporary file beside the file it
// was to write; the next backup there removes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/configurator_jobs/job_harness.h"
#include "tests/support/kill_midway.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace jobs = configurator::jobs;
using Names = std::vector<std::string>;

TEST(Backup, RemovesWhatAKilledBackupLeft) {
  test_support::ScratchDir dir;
  const std::string file = dir.file("B.CFG");
  // Killed while the drive answers, its file made and not yet written.
  ASSERT_TRUE(test_support::kill_midway([&](const std::function<void()>& midway) {
    cfgjobs_test::JobHarness h;
    h.sim().set_drive_output_filter([&](uint8_t b) {
      midway();
      return b;
    });
    h.run({"--backup", file});
  }));
  const Names left = dir.entries();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_NE(left[0], "B.CFG") << "the killed backup's temporary file";

  cfgjobs_test::JobHarness h;
  ASSERT_EQ(h.run({"--backup", file}), jobs::kDone) << h.err();
  EXPECT_EQ(dir.entries(), Names{"B.CFG"});
  EXPECT_EQ(h.out(), "axis 1: 96 parameters read, " + file + " written\n");
}

}  // namespace
