// A watch's record on a disk that fills up (POSIX only: a child process
// whose files may not grow beyond a limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/configurator_jobs/job_harness.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace jobs = configurator::jobs;

// The child can hand back only an exit status, so it folds its own checks into 0 or 1. The record
// itself stays in the scratch directory, where the parent reads it after the child has gone.
TEST(WatchOnAFullDisk, EndsWithAFileErrorAndTheRecordCutToItsLastWholeLine) {
  test_support::ScratchDir dir;
  const int status = test_support::run_with_file_size_limit(2000, [&] {
    cfgjobs_test::JobHarness h;
    const int job = h.run({"--watch", "5,12,40", "--count", "200", "-o", dir.file("R.CSV")});
    const bool said = h.err().find("R.CSV: cannot write the record: File too large") != std::string::npos;
    return job == jobs::kFileError && said ? 0 : 1;
  });
  EXPECT_EQ(status, 0) << "status 3, and why";
  const std::string record = dir.get("R.CSV");
  // Fatal on purpose: back() on an empty string is undefined, so an empty record must stop the
  // test here.
  ASSERT_GT(record.size(), 1000u) << "the lines that fitted";
  EXPECT_LE(record.size(), 2000u);
  EXPECT_EQ(record.back(), '\n');
  size_t lines = 0;
  // Three leading fields and three values make six fields, hence five commas. A line cut short
  // would have fewer.
  for (size_t from = 0, end; (end = record.find('\n', from)) != std::string::npos; from = end + 1, ++lines)
    EXPECT_EQ(std::count(record.begin() + static_cast<long>(from), record.begin() + static_cast<long>(end), ','), 5)
        << "line " << lines;
  EXPECT_GT(lines, 10u);
}

}  // namespace
