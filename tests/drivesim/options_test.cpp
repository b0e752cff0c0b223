/*
 * Feeds argument lists to the command line parser and checks what it hands back. An accepted line
 * fills the options; a refused one leaves them empty and carries an error text; a request for help
 * or version sets its flag and leaves them empty too. The tests therefore check that options are
 * present before they read them. Most rules are kept as tables of lines, and a failure prints the
 * arguments it came from.
 */
#include "drivesim/options.h"

#include <gtest/gtest.h>

namespace drivesim {
namespace {

ParsedOptions parse(std::vector<std::string> args) { return parse_options(args); }

TEST(Options, DefaultsNeedOnlyTheLink) {
  auto p = parse({"--link", "/tmp/x/line"});
  // ASSERT and not EXPECT: the lines below read through the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->link, "/tmp/x/line");
  EXPECT_EQ(p.options->drive.axes, std::vector<int>{1});
  // 0 is what stands when no --baud is given.
  EXPECT_EQ(p.options->drive.baud, 0);
  EXPECT_TRUE(p.options->pacing);
  EXPECT_FALSE(p.options->drive.start_in_monitor);
  EXPECT_EQ(p.options->drive.boot_window_us, 500000);
}

TEST(Options, ReadsEveryOption) {
  // The link is given with an equals sign and the other values as arguments of their own, so both
  // forms are covered in one line.
  auto p = parse({"--link=L", "--axes", "1,3,12", "--baud", "19200", "--latency", "2.5", "--no-pacing",
                  "--flash", "f.bin", "--eeprom", "e.txt", "--monitor", "--boot-window", "800", "--corrupt",
                  "0.01", "--drop", "0.5", "--late", "1", "--late-by", "300", "--nak-every", "4",
                  "--hangup-after", "1.5", "--hangup-for", "2", "--seed", "9", "--alarm", "3", "--alarm",
                  "12:8@2.5", "--trace"});
  ASSERT_TRUE(p.options) << p.error;
  const auto& o = *p.options;
  EXPECT_EQ(o.link, "L");
  EXPECT_EQ(o.drive.axes, (std::vector<int>{1, 3, 12}));
  EXPECT_EQ(o.drive.baud, 19200);
  // Times are kept in microseconds whatever the unit of the option: --latency, --boot-window and
  // --late-by count milliseconds, so 2.5 becomes 2500, while --hangup-after, --hangup-for and the
  // time of an alarm count seconds, so 1.5 becomes 1,500,000.
  EXPECT_EQ(o.drive.latency_us, 2500);
  EXPECT_FALSE(o.pacing);
  EXPECT_EQ(o.flash_file, "f.bin");
  EXPECT_EQ(o.eeprom_file, "e.txt");
  EXPECT_TRUE(o.drive.start_in_monitor);
  EXPECT_EQ(o.drive.boot_window_us, 800000);
  EXPECT_DOUBLE_EQ(o.drive.faults.corrupt_rate, 0.01);
  EXPECT_DOUBLE_EQ(o.drive.faults.drop_rate, 0.5);
  EXPECT_DOUBLE_EQ(o.drive.faults.late_rate, 1);
  EXPECT_EQ(o.drive.faults.late_by_us, 300000);
  EXPECT_EQ(o.drive.faults.nak_every, 4);
  EXPECT_EQ(o.drive.faults.hangup_after_us, 1500000);
  EXPECT_EQ(o.drive.faults.hangup_for_us, 2000000);
  EXPECT_EQ(o.drive.faults.seed, 9u);
  ASSERT_EQ(o.drive.alarms.size(), 2u);
  EXPECT_EQ(o.drive.alarms[0].axis, 0);
  EXPECT_EQ(o.drive.alarms[0].bit, 3);
  EXPECT_EQ(o.drive.alarms[0].at_us, 0);
  EXPECT_EQ(o.drive.alarms[1].axis, 12);
  EXPECT_EQ(o.drive.alarms[1].bit, 8);
  EXPECT_EQ(o.drive.alarms[1].at_us, 2500000);
  EXPECT_TRUE(o.trace);
}

TEST(Options, RatesMayBeGivenInPerCent) {
  struct Case {
    const char* text;
    double rate;
  };
  // The per cent sign divides by 100, so "0.5%" is 0.005, while a bare "0.5" is one half. The same
  // text goes to all three rates, as they must read it alike.
  for (const Case& c : {Case{"1%", 0.01}, Case{"5%", 0.05}, Case{"0.5%", 0.005}, Case{"100%", 1}, Case{"0%", 0}}) {
    auto p = parse({"--link", "L", "--corrupt", c.text, "--drop", c.text, "--late", c.text});
    ASSERT_TRUE(p.options) << c.text << ": " << p.error;
    EXPECT_DOUBLE_EQ(p.options->drive.faults.corrupt_rate, c.rate) << c.text;
    EXPECT_DOUBLE_EQ(p.options->drive.faults.drop_rate, c.rate) << c.text;
    EXPECT_DOUBLE_EQ(p.options->drive.faults.late_rate, c.rate) << c.text;
  }
}

TEST(Options, RefusesBadLines) {
  // Each line breaks one rule. Axes 0 and 16 lie just outside the range 1 to 15, and alarm bit 16
  // is one past the last. "nan" has to be caught on its own, since it compares false with both
  // ends of a range. --hangup-for is refused without --hangup-after.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--axes", "1"},
      {"--link"},
      {"--link", "L", "--axes", "0"},
      {"--link", "L", "--axes", "16"},
      {"--link", "L", "--axes", "1,1"},
      {"--link", "L", "--axes", "1,,2"},
      {"--link", "L", "--axes", "x"},
      {"--link", "L", "--baud", "fast"},
      {"--link", "L", "--baud", "-9600"},
      {"--link", "L", "--latency", "-1"},
      {"--link", "L", "--drop", "1.5"},
      {"--link", "L", "--corrupt", "nan"},
      {"--link", "L", "--corrupt", "101%"},
      {"--link", "L", "--drop", "%"},
      {"--link", "L", "--drop", "5%%"},
      {"--link", "L", "--late", "-1%"},
      {"--link", "L", "--nak-every", "0"},
      {"--link", "L", "--hangup-for", "1"},
      {"--link", "L", "--alarm", "16"},
      {"--link", "L", "--alarm", "0:3"},
      {"--link", "L", "--alarm", "3@x"},
      {"--link", "L", "--no-pacing=1"},
      {"--link", "--no-pacing"},  // an option is no value
      {"--link", "L", "--flash", "--monitor"},
      {"--link", "L", "--frobnicate"},
      {"--link", "L", "extra"},
  };
  for (const auto& args : bad) {
    auto p = parse(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(p.options) << line;
    // A refusal must also say why; missing options alone are not enough.
    EXPECT_FALSE(p.error.empty()) << line;
  }
}

// "--trace" takes its file when the next argument is no option (drivesim
// has no other arguments), "-" or none for standard error.
TEST(Options, TraceTakesAnOptionalFile) {
  // The pacing column shows whether --trace swallowed the option behind it: "--trace --no-pacing"
  // must leave the file empty and still switch pacing off. Of two --trace options the last file
  // counts.
  struct Case {
    std::vector<std::string> args;
    bool trace;
    std::string file;
    bool pacing;
  } cases[] = {
      {{}, false, "", true},
      {{"--trace"}, true, "", true},
      {{"--trace", "run.trace"}, true, "run.trace", true},
      {{"--trace=run.trace"}, true, "run.trace", true},
      {{"--trace", "-"}, true, "", true},
      {{"--trace=-"}, true, "", true},
      {{"--trace", "--no-pacing"}, true, "", false},
      {{"--trace", "a", "--trace", "b"}, true, "b", true},
      {{"--trace", "-", "--no-pacing"}, true, "", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--link", "L"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const auto& a : args) line += a + " ";
    auto p = parse(args);
    ASSERT_TRUE(p.options) << line << p.error;
    EXPECT_EQ(p.options->trace, c.trace) << line;
    EXPECT_EQ(p.options->trace_file, c.file) << line;
    EXPECT_EQ(p.options->pacing, c.pacing) << line;
  }
  // An empty file name is refused in both forms rather than taken as standard error. In the last
  // line --trace takes "a", which leaves "b" as an argument with no option.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--link", "L", "--trace="}, {"--link", "L", "--trace", ""},
        {"--link", "L", "--trace", "a", "b"}}) {
    EXPECT_FALSE(parse(bad).options) << bad.back();
  }
}

// --version answers wherever it stands, like --help, and before a bad option
// after it is looked at; a bad option before it is still refused.
TEST(Options, VersionAnswersWithoutALink) {
  // Arguments are taken from left to right and the first one that decides ends the parsing:
  // "--version --axes 99" never gets to the bad axis, while "--axes 99 --version" never gets to
  // the version.
  const struct {
    std::vector<std::string> args;
    bool version;
  } cases[] = {
      {{"--version"}, true},
      {{"--link", "L", "--axes", "2", "--version"}, true},
      {{"--version", "--axes", "99"}, true},
      {{"--axes", "99", "--version"}, false},
      {{"--link", "L"}, false},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(p.version, c.version) << line;
    // Even a complete line before --version yields no options, so there is nothing to start a
    // drive with.
    if (c.version) {
      EXPECT_FALSE(p.options) << line;
    }
  }
  EXPECT_NE(usage().find("--version"), std::string::npos);
}

TEST(Options, HelpListsEveryOption) {
  auto p = parse({"--link", "L", "--help"});
  EXPECT_TRUE(p.help);
  EXPECT_FALSE(p.options);
  EXPECT_TRUE(parse({"-h"}).help);
  // The list is kept by hand: a new option needs its name here before its help text is checked.
  for (const char* name : {"--link", "--axes", "--baud", "--latency", "--no-pacing", "--trace", "--flash", "--eeprom",
                           "--monitor", "--boot-window", "--alarm", "--corrupt", "--drop", "--late", "--late-by",
                           "--nak-every", "--hangup-after", "--hangup-for", "--seed", "--help"})
    EXPECT_NE(usage().find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace drivesim
