// --read on a disk without room for its file: found before the line is
// opened, not after the whole range has been read. A child process whose
// files may not grow beyond a size stands for the full disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/firmware_image.h"
#include "tests/flashprog_jobs/job_harness.h"
#include "tests/support/file_size_limit.h"

namespace jobstest {
namespace {

using namespace flashprog::jobs;

// Each case works out the exact file a read should leave, then runs the read in a child whose file
// size limit is that length less `short_by`. The child judges the exit code, the message and the
// bytes sent, and hands back one number, 0 for good. The parent then looks in the directory: the
// whole file if it fitted, nothing if not.
struct Room {
  const char* name;
  const char* output;
  uint32_t from, to;
  int short_by;  // bytes the disk lacks for the file
};

void PrintTo(const Room& c, std::ostream* os) { *os << c.name; }

class ReadRoom : public testing::TestWithParam<Room> {};

TEST_P(ReadRoom, IsThereBeforeAnythingIsSent) {
  const Room& c = GetParam();
  const bool hex = std::string(c.output).ends_with(".hex");
  const std::vector<uint8_t> flash = random_bytes(1u << 20, 9);
  const std::vector<uint8_t> wanted(flash.begin() + c.from, flash.begin() + c.to);
  // The limit must come from the encoded text: HEX takes two digits for each byte, so it is far
  // longer than the range.
  const std::string contents = hex ? write_intel_hex(c.from, wanted) : std::string(wanted.begin(), wanted.end());
  TempDir dir;
  const std::string out = dir.file(c.output);
  // BinaryOneByteShort: 0x1000 bytes less 1 leaves 4095. `short_by` must not exceed the length, or
  // this unsigned subtraction wraps.
  const rlim_t room = contents.size() - static_cast<size_t>(c.short_by);

  const int rc = test_support::run_with_file_size_limit(room, [&] {
    // Built inside the child, so what the link counted has to be judged here too.
    JobHarness h;
    h.link.drive().load_flash(1, flash);
    const std::vector<std::string> args = {"--device", "/dev/sim", "--baud", "19200", "--quiet", "--read",
                                           std::to_string(c.from) + ":" + std::to_string(c.to), "-o", out};
    const JobRun r = h.run(args);
    const size_t sent = h.link.sent_by_program().size();
    int failed = 0;
    // The first check that fails gives the number, so 3 means the exit code and message were
    // right.
    if (c.short_by == 0)
      failed = r.code == kExitOk ? 0 : 1;
    else if (r.code != kExitFile)
      failed = 1;
    else if (r.err.find("cannot write " + out + ": File too large") == std::string::npos)
      failed = 2;
    else if (sent != 0)
      failed = 3;
    if (failed) std::fprintf(stderr, "exit %d, %zu bytes sent: %s", r.code, sent, r.err.c_str());
    return failed;
  });
  EXPECT_EQ(rc, 0) << "1: exit code, 2: message, 3: bytes were sent (see the child's line above)";
  if (c.short_by == 0) {
    EXPECT_EQ(dir.get(c.output), contents);
  } else {
    EXPECT_TRUE(dir.entries().empty()) << "nothing left beside it";
  }
}

// 0xFF10 to 0x10100 is 240 bytes below 64 KiB and 256 above, so the HEX text also needs an
// extended address record, which the room must include.
INSTANTIATE_TEST_SUITE_P(Files, ReadRoom,
                         testing::Values(Room{"BinaryFits", "x.bin", 0x1000, 0x2000, 0},
                                         Room{"BinaryOneByteShort", "x.bin", 0x1000, 0x2000, 1},
                                         Room{"HexAcross64KiBFits", "x.hex", 0xFF10, 0x10100, 0},
                                         Room{"HexAcross64KiBOneByteShort", "x.hex", 0xFF10, 0x10100, 1},
                                         Room{"WholeFlashAsHexFarShort", "x.hex", 0, 0x100000, 100000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jobstest
