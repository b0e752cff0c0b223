// -h and --help of 4700U and TARN, run as scripts run them: the same full
// help (the jobs' usage and the interactive program's) whichever is typed
// and whatever follows, status 0, no terminal wanted and nothing made (a
// trace asked for beside them included).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/job_usage/run_in_empty_dir.h"

namespace {

using job_usage_test::Ran;
using job_usage_test::run_in_empty_dir;

struct Program {
  const char* name;
  const char* binary;
  std::vector<std::string> parts;  // what the help names of the jobs and of the interactive program
};

const Program k4700U{"4700U", PROGRAM_4700U, {"--backup", "Exit status:", "/MSGIN=", "/MSGOUT"}};
const Program kTarn{"TARN", PROGRAM_TARN, {"--program", "Exit status:", "/BD19200", "./-NAME"}};

struct HelpLine {
  const char* name;
  const Program* program;
  std::vector<std::string> args;
};

void PrintTo(const HelpLine& c, std::ostream* os) { *os << c.name; }

class HelpLines : public ::testing::TestWithParam<HelpLine> {};

TEST_P(HelpLines, PrintTheFullHelpOfDoubleDashHelp) {
  const HelpLine& c = GetParam();
  const Ran help = run_in_empty_dir(c.program->binary, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  for (const std::string& part : c.program->parts) EXPECT_NE(help.out.find(part), std::string::npos) << part;

  const Ran ran = run_in_empty_dir(c.program->binary, c.args);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, help.out);
  for (const std::string& made : ran.made) ADD_FAILURE() << "made " << made;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpLines,
    ::testing::Values(HelpLine{"Cfg", &k4700U, {"-h"}},
                      // Anywhere among the interactive options; before /MSGOUT, no dump.
                      HelpLine{"CfgAfterDosOptions", &k4700U, {"/COM2", "-h", "/MSGOUT"}},
                      HelpLine{"CfgLongAfterDosOptions", &k4700U, {"/msgout", "--help"}},
                      HelpLine{"CfgBeforeAJob", &k4700U, {"-h", "--backup", "B.CFG"}},
                      HelpLine{"CfgWithATrace", &k4700U, {"-h", "--trace", "T.trace"}},
                      HelpLine{"Tarn", &kTarn, {"-h"}},
                      HelpLine{"TarnBeforeAFileName", &kTarn, {"-h", "FW.HEX", "/TRACE=T.trace"}},
                      HelpLine{"TarnLongBeforeAFileName", &kTarn, {"--help", "FW"}},
                      HelpLine{"TarnBeforeAJob", &kTarn, {"-h", "--read", "0:128", "-o", "OUT.hex"}},
                      HelpLine{"TarnWithATrace", &kTarn, {"--trace=T.trace", "-h"}}),
    [](const ::testing::TestParamInfo<HelpLine>& i) { return std::string(i.param.name); });

// Still the version, and only that, for both; no trace made for it.
TEST(VersionLine, IsTheProgramsNameAndVersion) {
  for (const Program* p : {&k4700U, &kTarn})
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--version", "--trace", "T.trace"}}) {
      const Ran ran = run_in_empty_dir(p->binary, args);
      EXPECT_EQ(ran.status, 0) << p->name;
      EXPECT_EQ(ran.err, "") << p->name;
      EXPECT_EQ(ran.out.rfind(std::string(p->name) + " ", 0), 0u) << p->name << ": " << ran.out;
      EXPECT_EQ(ran.out.find('\n'), ran.out.size() - 1) << p->name << ": one line";
      for (const std::string& made : ran.made) ADD_FAILURE() << p->name << " made " << made;
    }
}

}  // namespace
