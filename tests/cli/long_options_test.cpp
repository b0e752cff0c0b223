// The scan of GNU-style long options that the jobs of 4700U and TARN and
// drivesim share: the shape of each argument, its errors, and what a caller
// handles itself.
#include "cli/long_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {
namespace {

struct ScanCase {
  std::vector<std::string> args;
  std::optional<std::string> error;  // nullopt: every argument taken
  std::string calls;                 // the handlers called, in order
};

// A failure names the line: each argument in brackets.
void PrintTo(const ScanCase& c, std::ostream* os) {
  for (const std::string& a : c.args) *os << "[" << a << "]";
}

// Tables and a hook that write down each call: --flag, --refused (a flag
// that refuses), --name VALUE ("bad" is a bad value), -o VALUE; the hook
// takes --own, --own-file FILE (its own way to a value), ends the scan at
// --stop and refuses other words that are no options.
std::optional<std::string> scan(const std::vector<std::string>& args, std::string& calls) {
  const LongFlags flags = {
      {"--flag", [&] { calls += "flag;"; return true; }},
      {"--refused", [&] { calls += "refused;"; return false; }},
  };
  const LongValues with_value = {
      {"--name", [&](const std::string& v) { calls += "name=" + v + ";"; return v != "bad"; }},
      {"-o", [&](const std::string& v) { calls += "o=" + v + ";"; return true; }},
  };
  auto own = [&](const LongArgument& a, size_t& at) {
    if (a.text == "--stop") return OwnArgument::last();
    if (a.name == "--own") {
      calls += "own" + (a.value ? "=" + *a.value : std::string()) + ";";
      return OwnArgument::handled();
    }
    if (a.text == "--own-file") {
      if (at + 1 >= args.size()) return OwnArgument::refused("--own-file needs a file");
      calls += "own-file=" + args[++at] + ";";
      return OwnArgument::handled();
    }
    if (a.name.rfind("-", 0) != 0) return OwnArgument::refused("unexpected argument '" + a.text + "'");
    return OwnArgument::not_mine();
  };
  return scan_long_options(args, flags, with_value, own);
}

class LongOptionsScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(LongOptionsScan, TakesEachArgumentOrSaysWhyNot) {
  const ScanCase& c = GetParam();
  std::string calls;
  EXPECT_EQ(scan(c.args, calls), c.error);
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongOptionsScan,
    ::testing::Values(
        ScanCase{{}, std::nullopt, ""},
        // A value after "=", whatever it looks like, or in the next argument
        // unless that is an option.
        ScanCase{{"--name=a"}, std::nullopt, "name=a;"},
        ScanCase{{"--name=a=b"}, std::nullopt, "name=a=b;"},  // the first "=" splits
        ScanCase{{"--name="}, std::nullopt, "name=;"},        // an empty value is the handler's to judge
        ScanCase{{"--name", "a"}, std::nullopt, "name=a;"},
        ScanCase{{"--name=--flag"}, std::nullopt, "name=--flag;"},
        ScanCase{{"--name", "-"}, std::nullopt, "name=-;"},
        ScanCase{{"--name", "-x"}, std::nullopt, "name=-x;"},
        ScanCase{{"--name", ""}, std::nullopt, "name=;"},
        ScanCase{{"-o", "x", "--flag", "--name", "y"}, std::nullopt, "o=x;flag;name=y;"},
        // A value the handler refuses; none at all.
        ScanCase{{"--name=bad", "--flag"}, "bad value 'bad' for --name", "name=bad;"},
        ScanCase{{"--name", "bad"}, "bad value 'bad' for --name", "name=bad;"},
        ScanCase{{"--flag", "--name"}, "option --name needs a value", "flag;"},
        ScanCase{{"-o"}, "option -o needs a value", ""},
        // An option where the value is due is not taken for it: the value was
        // left out, whatever comes after.
        ScanCase{{"--name", "--flag"}, "option --name needs a value", ""},
        ScanCase{{"--name", "--other", "x"}, "option --name needs a value", ""},
        ScanCase{{"-o", "--name", "x"}, "option -o needs a value", ""},
        ScanCase{{"--name", "--"}, "option --name needs a value", ""},
        // A flag given a value; a flag its handler refuses.
        ScanCase{{"--flag=1"}, "option --flag takes no value", ""},
        ScanCase{{"--flag="}, "option --flag takes no value", ""},
        ScanCase{{"--refused", "--flag"}, "option --refused refused", "refused;"},
        // Unknown options, named as given; only "--" options are split at "=".
        ScanCase{{"--flag", "--other", "--flag"}, "unknown option '--other'", "flag;"},
        ScanCase{{"--other=1"}, "unknown option '--other=1'", ""},
        ScanCase{{"-o=x"}, "unknown option '-o=x'", ""},
        ScanCase{{"-"}, "unknown option '-'", ""},
        // The caller's hook sees each argument first, split like the tables'.
        ScanCase{{"--own", "--flag", "--own=1"}, std::nullopt, "own;flag;own=1;"},
        ScanCase{{"--own-file", "--flag", "--flag"}, std::nullopt, "own-file=--flag;flag;"},
        ScanCase{{"--flag", "--own-file"}, "--own-file needs a file", "flag;"},
        ScanCase{{"--flag", "--stop", "--other", "--refused"}, std::nullopt, "flag;"},
        ScanCase{{"--name=--stop", "--stop"}, std::nullopt, "name=--stop;"},  // a value is no option
        ScanCase{{"--flag", "word"}, "unexpected argument 'word'", "flag;"},
        ScanCase{{"--name", "word", "word"}, "unexpected argument 'word'", "name=word;"}));

TEST(LongOptions, WithoutAHookEveryArgumentIsTheTables) {
  std::string calls;
  const LongFlags flags = {{"--flag", [&] { calls += "flag;"; return true; }}};
  const LongValues with_value = {{"--name", [&](const std::string& v) { calls += "name=" + v + ";"; return true; }}};
  EXPECT_EQ(scan_long_options({"--flag", "--name", "a", "--name=b"}, flags, with_value), std::nullopt);
  EXPECT_EQ(calls, "flag;name=a;name=b;");
  EXPECT_EQ(scan_long_options({"word"}, flags, with_value), "unknown option 'word'");
  EXPECT_EQ(scan_long_options({""}, flags, with_value), "unknown option ''");
}

// The line is the jobs' when its first word starts with "-", whatever it is;
// a DOS-style option, a file name (one with a dash too, given as ./-NAME) or
// nothing leaves it to the interactive program.
TEST(LongOptions, FirstArgumentIsAnOptionWhenItStartsWithADash) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--scan"}, {"-h"}, {"-V", "/COM2"}, {"-"}, {"-x.hex"}})
    EXPECT_TRUE(first_argument_is_option(args)) << args.front();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {""}, {"/COM2", "-h"}, {"FW.HEX", "--help"}, {"./-x.hex"}, {" -h"}})
    EXPECT_FALSE(first_argument_is_option(args)) << (args.empty() ? "(none)" : args.front());
}

}  // namespace
}  // namespace cli
