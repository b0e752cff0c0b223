// "T" finds its HEX file as DOS did, whatever the letter case of the name,
// of the file and of its directories: `lowonly` is programmed from
// lowonly.hex although it asks for lowonly.HEX.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/flashprog/hex_text.h"
#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

constexpr const char* kProgrammed = "programmation succesfully ended.";

std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

struct NameCase {
  const char* name;
  std::vector<std::string> args = {};   // TARN's command line
  std::string typed = {};               // at the file question ("" takes the offered name)
  std::vector<const char*> dirs = {};   // made in the current directory
  std::vector<const char*> files = {};  // HEX files made there
  std::vector<std::string> shown = {};  // each somewhere on the screen
  bool programmed = true;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Relative names, as an operator types them: the test works in a directory of its own.
class HexFileName : public testing::TestWithParam<NameCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(here_, sizeof here_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(here_), 0); }

  TempDir dir_;
  char here_[PATH_MAX];
};

TEST_P(HexFileName, IsFoundWhateverItsLetterCase) {
  const NameCase& c = GetParam();
  for (const char* d : c.dirs) ASSERT_EQ(mkdir(d, 0700), 0) << d;
  for (const char* f : c.files) dir_.put(f, data(0, counting(16)) + kEnd);
  TarnHarness t(c.args);
  t.host.press('T');
  t.host.press_text(c.typed + "\r");
  t.run();
  const std::string s = all_text(t);
  for (const std::string& m : c.shown) EXPECT_NE(s.find(m), std::string::npos) << "missing: " << m << "\n" << t.screen();
  EXPECT_EQ(s.find(kProgrammed) != std::string::npos, c.programmed) << t.screen();
  EXPECT_EQ(t.monitor.blocs.size(), c.programmed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HexFileName,
    testing::Values(
        NameCase{.name = "name_without_dot_beside_a_lower_case_file",
                 .args = {"lowonly"},
                 .files = {"lowonly.hex"},
                 .shown = {"from file lowonly.HEX"}},
        NameCase{.name = "upper_case_name_beside_a_lower_case_file", .args = {"LOWONLY"}, .files = {"lowonly.hex"}},
        NameCase{.name = "lower_case_name_beside_an_upper_case_file", .typed = "fw.hex", .files = {"FW.HEX"}},
        NameCase{.name = "directory_of_another_case_written_as_on_dos",
                 .typed = "sub\\FW",
                 .dirs = {"SUB"},
                 .files = {"SUB/fw.hex"}},
        NameCase{.name = "name_as_typed_first", .typed = "fw.hex", .files = {"fw.hex", "FW.HEX"}},
        NameCase{.name = "several_files_of_that_name_are_no_guess",
                 .typed = "Fw",
                 .files = {"fw.hex", "FW.HEX"},
                 .shown = {"        > Can't find file Fw.HEX!",
                           "        > Several files have this name in different letter case.",
                           "        > Abort execution."},
                 .programmed = false},
        NameCase{.name = "missing_directory_says_why",
                 .typed = "none\\FW",
                 .files = {"fw.hex"},
                 .shown = {"        > Can't find file none\\FW.HEX!", "        > No such file or directory."},
                 .programmed = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarntest
