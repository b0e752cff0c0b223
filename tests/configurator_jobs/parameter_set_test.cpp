// Files as --restore and --diff take them: F3's reading, but nothing half
// taken: each refusal names the file and the line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "configurator/jobs/parameter_set.h"
#include "tests/support/scratch_dir.h"

namespace {

using configurator::jobs::is_measured;
using configurator::jobs::read_parameter_set;
using Values = std::vector<std::pair<int, int16_t>>;

// `bytes` goes to disk unchanged, line ends and control characters included. `values` must be
// listed by rising parameter number whatever order the file has, because the vectors are compared
// element by element.
struct Good {
  const char* what;
  std::string bytes;
  std::string title;
  Values values;
};

class GoodFiles : public ::testing::TestWithParam<Good> {};

// The ASSERT has to come first: the two checks after it dereference `read.set`, which is empty
// after a refusal.
TEST_P(GoodFiles, GiveTheirValuesInParameterOrder) {
  test_support::ScratchDir dir;
  dir.put("S.CFG", GetParam().bytes);
  const auto read = read_parameter_set(dir.file("S.CFG"));
  ASSERT_TRUE(read.set) << GetParam().what << ": " << read.error;
  EXPECT_EQ(read.set->title, GetParam().title) << GetParam().what;
  EXPECT_EQ(read.set->values, GetParam().values) << GetParam().what;
}

// Numbers follow C prefixes, so 0x10 gives 16 and 010 gives 8. An unsigned 65535 is accepted and
// stored as the int16_t with the same bits, -1. In the Ctrl-Z case the .P6 line after \x1a must
// not show up in the values.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodFiles,
    ::testing::Values(
        Good{"as F6 writes it", ".TITRE press 3\r\n\r\n.P 0    3  ; Pair of motorpoles\r\n.P12   -3  ; Adjust\r\n",
             "press 3", {{0, 3}, {12, -3}}},
        Good{"any order, hex, octal, 65535", ".P95 0x10\n.P 1 010\n.P2 65535\n", "", {{1, 8}, {2, -1}, {95, 16}}},
        Good{"other lines are left alone", "remark\n\n.TITRE\n.P5 100 ; I2t\n", "", {{5, 100}}},
        Good{"a name holding .TIT makes a title line, as in F3", ".P5 100 ; x.TIT y\n.P6 7\n", "y", {{6, 7}}},
        Good{"Ctrl-Z ends the file", ".P5 100\r\n\x1a.P6 7\r\n", "", {{5, 100}}}));

// `says` is only a part of the expected message, so a case can leave out the line number.
struct Bad {
  const char* what;
  std::string bytes;
  const char* says;
};

class BadFiles : public ::testing::TestWithParam<Bad> {};

// Every refusal must hold both the case's text and the full path of the file.
TEST_P(BadFiles, AreRefusedNamingTheLine) {
  test_support::ScratchDir dir;
  dir.put("S.CFG", GetParam().bytes);
  const auto read = read_parameter_set(dir.file("S.CFG"));
  EXPECT_FALSE(read.set) << GetParam().what;
  EXPECT_NE(read.error.find(GetParam().says), std::string::npos) << GetParam().what << ": " << read.error;
  EXPECT_NE(read.error.find(dir.file("S.CFG")), std::string::npos) << read.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    ::testing::Values(Bad{"no number", ".TITRE x\n.Px 5\n", "line 2: no parameter number"},
                      Bad{"no value", ".P5\n", "line 1: no value for parameter 5"},
                      Bad{"beyond the bulk range", ".P96 1\n", "line 1: parameter 96 is not one of 0..95"},
                      Bad{"negative number", ".P-1 1\n", "parameter -1 is not one of 0..95"},
                      Bad{"too big a value", ".P5 70000\n", "value 70000 of parameter 5 is no 16-bit number"},
                      Bad{"too small a value", ".P5 -32769\n", "no 16-bit number"},
                      Bad{"given twice", ".P5 1\n.P 5 1\n", "line 2: parameter 5 is given twice"},
                      Bad{"no parameter at all", ".TITRE empty\n\n", "no parameter line"},
                      Bad{"an empty file", "", "no parameter line"}));

TEST(BadFiles, OneThatCannotBeOpenedSaysSo) {
  test_support::ScratchDir dir;
  const auto read = read_parameter_set(dir.file("MISSING.CFG"));
  EXPECT_FALSE(read.set);
  EXPECT_NE(read.error.find("cannot open"), std::string::npos) << read.error;
}

// Scanning all of 0..95 makes the test fail on an extra measured parameter as well as on a missing
// one.
TEST(Measured, AreTheDrivesOwnReadings) {
  std::vector<int> measured;
  for (int p = 0; p < 96; ++p)
    if (is_measured(p)) measured.push_back(p);
  EXPECT_EQ(measured, (std::vector<int>{52, 64, 65, 66, 67, 68, 69}));
}

}  // namespace
