// The jobs of 4700U and TARN end alike, as a script sees them: the same
// outcome gives the same exit status in both programs, and under --json one
// object whatever the outcome (a refused command line too), with the keys
// that both programs' reports share. Each case runs the real programs in an
// empty directory, with no drive: outcomes that need none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "tests/job_usage/run_in_empty_dir.h"

namespace {

using nlohmann::json;

struct Outcome {
  const char* name;
  int status;
  std::vector<std::string> cfg_args, tarn_args;  // --json is added
  bool reported = false;  // the job's own report, with the line's keys, not the bare object of a refusal
};

void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class SameOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(SameOutcome, SameStatusAndOneObjectInBothPrograms) {
  const Outcome& c = GetParam();
  for (const auto& [program, args] : {std::pair{PROGRAM_4700U, c.cfg_args}, std::pair{PROGRAM_TARN, c.tarn_args}}) {
    std::vector<std::string> line = args;
    line.push_back("--json");
    const job_usage_test::Ran ran = job_usage_test::run_in_empty_dir(program, line);
    SCOPED_TRACE(program);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    ASSERT_FALSE(ran.out.empty()) << "no object";
    EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << "one object on one line: " << ran.out;
    const json j = json::parse(ran.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << ran.out;
    EXPECT_EQ(j.value("exit_status", -1), c.status) << ran.out;
    EXPECT_EQ(j.value("ok", true), false) << ran.out;
    EXPECT_TRUE(j.contains("error") && j["error"].is_string()) << ran.out;
    if (!c.reported) continue;
    for (const char* key : {"job", "device"}) EXPECT_TRUE(j.contains(key) && j[key].is_string()) << key << ": " << ran.out;
    for (const char* key : {"baud", "seconds"})
      EXPECT_TRUE(j.contains(key) && j[key].is_number()) << key << ": " << ran.out;
    EXPECT_TRUE(j.contains("signal") && j["signal"].is_null()) << ran.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameOutcome,
    ::testing::Values(
        Outcome{"BadUsage", 2, {"--scan", "--bogus"}, {"--monitor-version", "--bogus"}},
        Outcome{"FileMissing", 3, {"--diff", "NONE.CFG"}, {"--verify", "NONE.HEX"}},
        Outcome{"TraceCannotBeWritten", 3, {"--scan", "--trace", "no/such/dir/t.trace"},
                {"--monitor-version", "--trace", "no/such/dir/t.trace"}},
        Outcome{"PortCannotBeOpened", 4, {"--scan", "--device", "no-such-port"},
                {"--monitor-version", "--device", "no-such-port"}, true}),
    [](const ::testing::TestParamInfo<Outcome>& i) { return std::string(i.param.name); });

}  // namespace
