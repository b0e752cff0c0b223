// Command lines of the jobs that 4700U and TARN refuse as bad usage (exit
// status 2): an option that wants a value is not given the option after it,
// and nothing is opened, the trace included, before the whole line has been
// found good. Each case runs the real program in an empty directory of its
// own, which must stay empty.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using test_support::ScratchDir;

struct RefusedLine {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::string err;  // all of standard error
  std::string out;  // all of standard output
};

void PrintTo(const RefusedLine& c, std::ostream* os) { *os << c.name; }

class RefusedLines : public ::testing::TestWithParam<RefusedLine> {};

TEST_P(RefusedLines, AreBadUsageAndOpenNothing) {
  const RefusedLine& c = GetParam();
  ScratchDir dir("kep-job-usage");
  const std::string cwd = dir.file("cwd");
  std::filesystem::create_directory(cwd);
  std::vector<std::string> argv{c.program};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const pid_t pid = test_support::spawn_program(argv, dir.file("out"), dir.file("err"), cwd);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(test_support::shell_status(status), 2);
  EXPECT_EQ(dir.get("err"), c.err);
  EXPECT_EQ(dir.get("out"), c.out);
  for (const auto& made : std::filesystem::directory_iterator(cwd)) ADD_FAILURE() << "made " << made.path();
}

const std::string kTry4700U = "\nTry '4700U --help'.\n", kTryTarn = "\nTry 'TARN --help'.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLines,
    ::testing::Values(
        // An option where a value is due: the value was left out.
        RefusedLine{"CfgTraceBeforeAnOption", PROGRAM_4700U, {"--scan", "--trace", "--device", "L"},
                    "4700U: --trace needs a file" + kTry4700U, ""},
        RefusedLine{"CfgTraceBeforeAnOptionInJson", PROGRAM_4700U, {"--scan", "--json", "--trace", "--device", "L"},
                    "4700U: --trace needs a file" + kTry4700U,
                    R"({"error":"--trace needs a file","exit_status":2,"ok":false})" "\n"},
        RefusedLine{"CfgTraceLast", PROGRAM_4700U, {"--scan", "--device", "L", "--trace"},
                    "4700U: --trace needs a file" + kTry4700U, ""},
        RefusedLine{"CfgBackupBeforeAFlag", PROGRAM_4700U, {"--backup", "--quiet", "--device", "L"},
                    "4700U: option --backup needs a value" + kTry4700U, ""},
        RefusedLine{"CfgBackupBeforeAnOptionWithAValue", PROGRAM_4700U, {"--backup", "--device", "X"},
                    "4700U: option --backup needs a value" + kTry4700U, ""},
        RefusedLine{"CfgTitleBeforeAnOption", PROGRAM_4700U, {"--backup", "B.CFG", "--title", "--quiet"},
                    "4700U: option --title needs a value" + kTry4700U, ""},
        RefusedLine{"TarnTraceBeforeAnOption", PROGRAM_TARN, {"--monitor-version", "--trace", "--device", "L"},
                    "TARN: --trace needs a file" + kTryTarn, ""},
        RefusedLine{"TarnTraceLast", PROGRAM_TARN, {"--monitor-version", "--device", "L", "--trace"},
                    "TARN: --trace needs a file" + kTryTarn, ""},
        RefusedLine{"TarnOutputBeforeAnOption", PROGRAM_TARN, {"--read", "0:128", "-o", "--quiet", "--device", "L"},
                    "TARN: option -o needs a value" + kTryTarn, ""},
        RefusedLine{"TarnVerifyBeforeAnOption", PROGRAM_TARN, {"--verify", "--boot", "--device", "L"},
                    "TARN: --verify needs a file" + kTryTarn, ""},
        RefusedLine{"TarnProgramBeforeAnOption", PROGRAM_TARN, {"--program", "--device", "L"},
                    "TARN: option --program needs a value" + kTryTarn, ""},
        // A good trace, and output, with a fault later on the line: neither file is made.
        RefusedLine{"CfgTraceThenAnUnknownOption", PROGRAM_4700U, {"--scan", "--trace", "T.trace", "--bogus"},
                    "4700U: unknown option '--bogus'" + kTry4700U, ""},
        RefusedLine{"CfgTraceThenABadAxis", PROGRAM_4700U, {"--trace=T.trace", "--backup", "B.CFG", "--axis", "16"},
                    "4700U: bad value '16' for --axis" + kTry4700U, ""},
        RefusedLine{"TarnTraceThenABadAxis", PROGRAM_TARN, {"--monitor-version", "--trace", "T.trace", "--axis", "16"},
                    "TARN: bad value '16' for --axis" + kTryTarn, ""},
        RefusedLine{"TarnTraceAndOutputThenAStrayWord", PROGRAM_TARN,
                    {"--read", "0:128", "-o", "OUT.hex", "--trace", "T.trace", "L"},
                    "TARN: unexpected argument 'L'" + kTryTarn, ""}),
    [](const ::testing::TestParamInfo<RefusedLine>& i) { return std::string(i.param.name); });

}  // namespace
