// How a job reports the start address a firmware file gives: a type 03
// record as the CS:IP it is, a type 05 record as its 32-bit address.
#include <gtest/gtest.h>

#include "flashprog/jobs/exit_codes.h"
#include "tests/flashprog/hex_text.h"
#include "tests/flashprog_jobs/job_harness.h"

namespace jobstest {
namespace {

// Each case puts one start address record into a small HEX file of 16 data bytes, programs it
// through the harness and looks for the address in the job's output. `field` holds the record's
// four data bytes, high byte first, and `shown` the text expected for them.
struct StartCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> field;
  std::string shown;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAddressReport : public testing::TestWithParam<StartCase> {};

TEST_P(StartAddressReport, NamesItAsItsRecordGivesIt) {
  const StartCase& c = GetParam();
  JobHarness h;
  TempDir dir;
  // The start record has to stand before the end record, which closes a HEX file.
  const std::string text = tarntest::data(0x0000, tarntest::counting(16, 1)) + tarntest::record(0, c.type, c.field) +
                           "\r\n" + tarntest::kEnd;
  JobRun r = h.run({"--program", dir.put("fw.hex", text), "--device", "/dev/sim", "--baud", "19200", "--quiet"});
  ASSERT_EQ(r.code, flashprog::jobs::kExitOk) << r.err;
  // The words on both sides pin the whole address, so a missing or extra digit fails.
  EXPECT_NE(r.out.find("; start address " + c.shown + " in the file, not sent"), std::string::npos) << r.out;
}

// The bytes 10 00 00 00 appear under both types: 1000:0000 as type 03, 0x10000000 as type 05.
// FFFF:123A must not be summed to 0x10122A, and a zero address is still reported.
INSTANTIATE_TEST_SUITE_P(
    Records, StartAddressReport,
    testing::Values(StartCase{"SegmentAndOffset", 0x03, {0x10, 0x00, 0x00, 0x00}, "1000:0000"},
                    StartCase{"SegmentAndOffsetBothFull", 0x03, {0xFF, 0xFF, 0x12, 0x3A}, "FFFF:123A"},
                    StartCase{"LinearWithinTheFlash", 0x05, {0x00, 0x01, 0x80, 0x00}, "0x00018000"},
                    StartCase{"LinearBeyond20Bits", 0x05, {0x10, 0x00, 0x00, 0x00}, "0x10000000"},
                    StartCase{"LinearZero", 0x05, {0x00, 0x00, 0x00, 0x00}, "0x00000000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jobstest
