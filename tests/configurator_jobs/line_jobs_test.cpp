// 4700U's jobs over several lines, run in-process against several simulated
// drives on one clock: each line's result exact whatever another line does,
// a failing line named and its status the run's, and --stop-on-error
// leaving every line in a state it says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/jobs/parameter_set.h"
#include "tests/configurator_jobs/job_harness.h"
#include "tests/support/scratch_dir.h"

namespace {

using cfgjobs_test::f6_file;
using cfgjobs_test::LinesHarness;
using nlohmann::json;
using test_support::ScratchDir;
namespace jobs = configurator::jobs;

// Values of its own on every line's drive, so that a file of another line
// would show.
void tune(drivesim::Drive& drive, int axis, int line) {
  drive.set_param(axis, 5, static_cast<int16_t>(100 * line + axis));
  drive.set_param(axis, 20, static_cast<int16_t>(-line));
}

drivesim::DriveOptions silent() {
  drivesim::DriveOptions o;
  o.faults.drop_rate = 1.0;
  return o;
}
// The line goes after 300,000 µs, 0.3 s of simulated time: late enough for the others to have
// begun, early enough to catch a restore midway.
drivesim::DriveOptions hangs_up() {
  drivesim::DriveOptions o;
  o.faults.hangup_after_us = 300'000;
  return o;
}
drivesim::DriveOptions at_19200() {
  drivesim::DriveOptions o;
  o.baud = 19200;
  return o;
}

// The entries of the summary object for `line`, by axis.
std::vector<json> entries_of(const json& summary, const std::string& line) {
  // Keeps the summary's order, which is what lets callers index the result by axis. A line without
  // a row gives an empty vector, so check the size before taking an element.
  std::vector<json> found;
  for (const json& e : summary["lines"])
    if (e["line"] == line) found.push_back(e);
  return found;
}

struct FailingLine {
  const char* what;
  // A function and not a value, so that each harness built for the case gets freshly made options.
  drivesim::DriveOptions (*drive)();
  int status;
  const char* says;  // a piece of its error
};

void PrintTo(const FailingLine& c, std::ostream* os) { *os << c.what; }

class OneLineFailing : public ::testing::TestWithParam<FailingLine> {};

TEST_P(OneLineFailing, TheOthersBackUpExactlyAndTheRunHasItsStatus) {
  const FailingLine& c = GetParam();
  // The drives anew for each run: a hang-up counts from the start.
  auto drives = [&] {
    // The failing line stands between two good ones, so both a line listed before it and one
    // listed after it have to come through.
    auto h = std::make_unique<LinesHarness>(std::vector<LinesHarness::Line>{
        {"a", cfgjobs_test::drive_with_axes({1, 2})}, {"bad", c.drive()}, {"b", cfgjobs_test::drive_with_axes({1, 2})}});
    for (int axis : {1, 2}) {
      tune(h->drive("a"), axis, 1);
      tune(h->drive("b"), axis, 2);
    }
    return h;
  };
  // `run` owns the harness and `h` is a bare pointer into it; whenever `run` is assigned, `h` has
  // to be fetched again.
  std::unique_ptr<LinesHarness> run = drives();
  LinesHarness* h = run.get();
  ScratchDir dir;
  const std::vector<std::string> args = {"--backup", dir.file("M-{line}-{axis}.CFG"), "--axis", "1,2",
                                         "--device", LinesHarness::device("a"),
                                         "--device", LinesHarness::device("bad"),
                                         "--device", LinesHarness::device("b")};
  std::vector<std::string> with_json = args;
  with_json.push_back("--json");
  ASSERT_EQ(h->run(with_json), c.status) << h->err();

  // Each good line's files are what its own drive holds; none for the bad one.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"M-a-1.CFG", "M-a-2.CFG", "M-b-1.CFG", "M-b-2.CFG"}));
  // f6_file is given a path in a second directory, away from the backups it is compared with.
  ScratchDir f6;
  for (const char* line : {"a", "b"})
    for (int axis : {1, 2})
      EXPECT_EQ(dir.get(std::string("M-") + line + "-" + std::to_string(axis) + ".CFG"),
                f6_file(h->drive(line), axis, f6.file("f6"), ""))
          << line << axis;

  const json summary = json::parse(h->out());
  EXPECT_EQ(summary["exit_status"], c.status);
  EXPECT_EQ(summary["ok"], false);
  const std::vector<json> b = entries_of(summary, LinesHarness::device("b"));
  ASSERT_EQ(b.size(), 2u) << summary.dump(1);
  for (int axis : {1, 2}) {
    // Rows follow the axis order asked for, so axis 1 is at index 0 and axis 2 at index 1.
    const json& e = b[axis - 1];
    EXPECT_EQ(e["axis"], axis);
    EXPECT_EQ(e["what"], "backup");
    EXPECT_EQ(e["exit_status"], 0);
    EXPECT_EQ(e["result"], "axis " + std::to_string(axis) + ": 96 parameters read, " +
                               dir.file("M-b-" + std::to_string(axis) + ".CFG") + " written");
    // The job's own object, cut to the axis.
    ASSERT_EQ(e["job"]["axes"].size(), 1u) << e;
    EXPECT_EQ(e["job"]["axes"][0]["axis"], axis);
    EXPECT_EQ(e["job"]["device"], LinesHarness::device("b"));
    // Position 5 in the list is parameter 5, which tune() set on line b to 100 * 2 + axis: 201 for
    // axis 1 and 202 for axis 2.
    EXPECT_EQ(e["job"]["axes"][0]["parameters"][5]["value"], 200 + axis);
  }
  EXPECT_EQ(entries_of(summary, LinesHarness::device("a")).size(), 2u) << summary.dump(1);
  const std::vector<json> bad = entries_of(summary, LinesHarness::device("bad"));
  ASSERT_FALSE(bad.empty()) << summary.dump(1);
  // Only the first row of the failing line is looked at; how many rows it gets is left open,
  // beyond there being one at least.
  EXPECT_EQ(bad.front()["exit_status"], c.status);
  EXPECT_NE(bad.front()["result"].get<std::string>().find(c.says), std::string::npos) << bad.front();

  // Without --json: each line's own lines, then the table; errors say whose.
  run = drives();
  // The assignment above destroyed the first harness, and with it what `h` pointed to.
  h = run.get();
  ASSERT_EQ(h->run(args), c.status) << h->err();
  const std::string out = h->out();
  EXPECT_NE(out.find(LinesHarness::device("b") + ": axis 2: 96 parameters read, " + dir.file("M-b-2.CFG") +
                     " written\n"),
            std::string::npos)
      << out;
  // The first and the last occurrence differ only if the name appears at least twice.
  EXPECT_NE(out.find("/dev/sim/bad"), out.rfind("/dev/sim/bad")) << "in the table and among those that failed\n"
                                                                  << out;
  EXPECT_NE(h->err().find("4700U: " + LinesHarness::device("bad") + ": "), std::string::npos) << h->err();
  EXPECT_EQ(h->err().find("4700U: " + LinesHarness::device("a")), std::string::npos) << "nothing wrong there\n"
                                                                                << h->err();
}

// Two cases share a status for different causes: one drive drops everything, the other listens at
// another speed. The third is lost partway and must be told apart by its own status.
INSTANTIATE_TEST_SUITE_P(Cases, OneLineFailing,
                         ::testing::Values(FailingLine{"silent", silent, jobs::kNoAnswer, "axis 1: no answer"},
                                           FailingLine{"lost", hangs_up, jobs::kLineLost, "hung up"},
                                           FailingLine{"at another speed", at_19200, jobs::kNoAnswer, "no answer"}));

// A set whose values differ from a drive's factory settings.
std::string new_set(drivesim::Drive& drive, const std::string& path) {
  // Both patterns and their replacements are 12 characters long, which keeps the columns. They
  // match only a drive that still holds 300 and 200 in these parameters: otherwise find gives npos
  // and replace throws std::out_of_range.
  std::string text = f6_file(drive, 1, path, "new");
  text.replace(text.find(".P 5  300  ;"), 12, ".P 5  123  ;");
  text.replace(text.find(".P20  200  ;"), 12, ".P20  -77  ;");
  return text;
}

TEST(LinesRestore, GoesOnOnEveryOtherLineWhenOneIsLost) {
  LinesHarness h({{"a", {}}, {"lost", hangs_up()}, {"b", {}}});
  ScratchDir dir;
  dir.put("S.CFG", new_set(h.drive("a"), dir.file("f6")));
  // Without --stop-on-error the loss of one line must not cut the others short, yet the run still
  // ends with the lost line's status.
  ASSERT_EQ(h.run({"--restore", dir.file("S.CFG"), "--device", LinesHarness::device("a"), "--device",
                   LinesHarness::device("lost"), "--device", LinesHarness::device("b"), "--json"}),
            jobs::kLineLost)
      << h.err();
  for (const char* line : {"a", "b"}) {
    EXPECT_EQ(h.drive(line).param(1, 5), 123) << line;
    EXPECT_EQ(h.drive(line).param(1, 20), -77) << line;
  }
  const json summary = json::parse(h.out());
  for (const char* line : {"a", "b"}) {
    const std::vector<json> e = entries_of(summary, LinesHarness::device(line));
    ASSERT_EQ(e.size(), 1u) << summary.dump(1);
    // One more than the 66 of the next test, whose set leaves out parameter 71.
    EXPECT_EQ(e[0]["result"], "axis 1: 67 parameters written and read back equal");
    EXPECT_EQ(e[0]["what"], "restore");
  }
}

// A set in which every value a restore writes differs from the drive's (the
// axis address left out): parameter by parameter, the drive shows which of
// them it took.
std::map<int, int16_t> every_value_changed(drivesim::Drive& drive, const std::string& path, std::string& text) {
  std::map<int, int16_t> changed;
  std::istringstream f6(f6_file(drive, 1, path, "all new"));
  text.clear();
  for (std::string line; std::getline(f6, line);) {
    if (line.rfind(".P", 0) == 0) {
      // std::stoi skips leading blanks, so ".P 5" gives 5 just as ".P20" gives 20.
      const int p = std::stoi(line.substr(2));
      // The whole line is dropped from the set, and the parameter from the map as well, so the two
      // still agree.
      if (p == 71) continue;
      if (!jobs::is_measured(p)) {
        // One more than the drive holds, 300 becoming 301 for instance, is enough to tell a
        // written parameter from an untouched one. Measured parameters keep their line and stay
        // out of the map, as a restore does not write them.
        changed[p] = static_cast<int16_t>(drive.param(1, p) + 1);
        // The rebuilt line needs its own "\r": std::getline takes off just the "\n", which is
        // added back below for rebuilt and copied lines alike.
        line = ".P" + std::to_string(p) + " " + std::to_string(changed[p]) + "\r";
      }
    }
    text += line + "\n";
  }
  return changed;
}

TEST(LinesRestore, StoppedByAnotherLinesFailureSaysHowFarItGot) {
  LinesHarness h({{"a", {}}, {"lost", hangs_up()}, {"b", {}}});
  ScratchDir dir;
  std::string set;
  const std::map<int, int16_t> changed = every_value_changed(h.drive("a"), dir.file("f6"), set);
  // Pins the count that the expected message and the bounds on `written` below rely on.
  ASSERT_EQ(changed.size(), 66u);
  dir.put("S.CFG", set);
  ASSERT_EQ(h.run({"--restore", dir.file("S.CFG"), "--store", "--stop-on-error", "--device",
                   LinesHarness::device("a"), "--device", LinesHarness::device("lost"), "--device",
                   LinesHarness::device("b"), "--json"}),
            jobs::kLineLost)
      << h.err();
  const json summary = json::parse(h.out());
  for (const char* line : {"a", "b"}) {
    const std::vector<json> e = entries_of(summary, LinesHarness::device(line));
    ASSERT_EQ(e.size(), 1u) << summary.dump(1);
    const int written = e[0]["job"]["axes"][0]["written"].get<int>();
    // Both bounds matter: at 0 or at 66 the stop would have missed the middle of the restore, and
    // the test would show nothing about a partial one.
    EXPECT_GT(written, 0) << line;
    EXPECT_LT(written, 66) << line;
    const std::string said =
        "stopped by --stop-on-error after " + std::to_string(written) + " of 66 parameters were written to axis 1";
    EXPECT_EQ(e[0]["result"], said) << line;
    EXPECT_EQ(e[0]["exit_status"], jobs::kLineLost) << "the status of the failure that stopped it";
    EXPECT_NE(h.err().find("4700U: " + LinesHarness::device(line) + ": " + said + "\n"), std::string::npos)
        << h.err();
    // --store was asked for, but a restore that was cut short must not reach that step and make a
    // half-written set permanent.
    EXPECT_EQ(h.drive(line).eeprom_writes(1), 0u) << line << ": nothing stored";
    // What it says it wrote is what the drive took: no write of the window in
    // flight when it stopped is left untold.
    int taken = 0;
    // Adds 1 for each parameter that now holds the set's value. The set was made from drive a, but
    // it serves for b too: both start from the same default options, so no value could match
    // before the restore.
    for (const auto& [p, v] : changed) taken += h.drive(line).param(1, p) == v;
    EXPECT_EQ(taken, written) << line;
  }
}

TEST(LinesScan, ALineThatCannotBeOpenedIsNamedOnceAndTheOthersGoOn) {
  // The harness has no line called "none", so opening that device fails, while line a has a drive
  // answering as axis 3.
  LinesHarness h({{"a", cfgjobs_test::drive_with_axes({3})}});
  ASSERT_EQ(h.run({"--scan", "--device", LinesHarness::device("a"), "--device", LinesHarness::device("none")}),
            jobs::kPortError)
      << h.err();
  EXPECT_NE(h.out().find("/dev/sim/a: axis 3: firmware version 0x0472\n"), std::string::npos) << h.out();
  // The leading "\n" requires the message to start a line of its own; the check after it makes
  // sure the device's name is not put in front a second time.
  EXPECT_NE(h.err().find("\n4700U: /dev/sim/none: no such device\n"), std::string::npos) << h.err();
  EXPECT_EQ(h.err().find("/dev/sim/none: /dev/sim/none"), std::string::npos) << h.err();
}

TEST(LinesDiff, ListsEachLinesDifferencesAsItsOwn) {
  LinesHarness h({{"a", {}}, {"b", {}}});
  ScratchDir dir;
  dir.put("S.CFG", new_set(h.drive("a"), dir.file("f6")));
  // Drive b gets by hand the two values new_set() put in the file, so it agrees with the set while
  // drive a, left alone, differs in exactly those two.
  h.drive("b").set_param(1, 5, 123);
  h.drive("b").set_param(1, 20, -77);
  ScratchDir lines;
  // A comment line, an empty line and a line with no speed are all accepted, and none of them may
  // turn up as a line in the output.
  lines.put("lines", "# the press\n" + LinesHarness::device("a") + "\n\n" + LinesHarness::device("b") + " 38400\n");
  EXPECT_EQ(h.run({"--diff", dir.file("S.CFG"), "--lines", lines.file("lines")}), jobs::kValuesDiffer) << h.err();
  const std::string out = h.out();
  // Cuts off the per-line part at the first empty line, both newlines included. Were there none,
  // npos + 2 would wrap round to 1 and the comparison would fail on a single character.
  EXPECT_EQ(out.substr(0, out.find("\n\n") + 2),
            "/dev/sim/a:   5  I2t motor                     file    123  drive    300\n"
            "/dev/sim/a:  20  P gain speed loop             file    -77  drive    200\n"
            "/dev/sim/a: 2 parameters differ on axis 1\n"
            "/dev/sim/b: no difference on axis 1\n\n")
      << out;
  EXPECT_EQ(h.err().find("4700U:"), std::string::npos) << "a difference is no error\n" << h.err();
}

TEST(LinesScan, GivesARowForEachAxisFoundAndOneForALineWithoutAny) {
  LinesHarness h({{"a", cfgjobs_test::drive_with_axes({2, 7})}, {"none", silent()}});
  ASSERT_EQ(h.run({"--scan", "--device", LinesHarness::device("a"), "--device", LinesHarness::device("none"),
                   "--json"}),
            jobs::kNoAnswer)
      << h.err();
  const json summary = json::parse(h.out());
  const std::vector<json> a = entries_of(summary, LinesHarness::device("a"));
  ASSERT_EQ(a.size(), 2u) << summary.dump(1);
  EXPECT_EQ(a[0]["axis"], 2);
  EXPECT_EQ(a[0]["result"], "axis 2: firmware version 0x0472");
  EXPECT_EQ(a[1]["axis"], 7);
  const std::vector<json> none = entries_of(summary, LinesHarness::device("none"));
  // A line on which nothing was found still has its row, so a summary never leaves out a line that
  // was asked for.
  ASSERT_EQ(none.size(), 1u) << summary.dump(1);
  EXPECT_EQ(none[0]["result"], "no axis answered");
  EXPECT_EQ(none[0]["exit_status"], jobs::kNoAnswer);
}

TEST(LinesProgress, IsOneRowPerLineAndNoneWhenQuiet) {
  LinesHarness h({{"a", {}}, {"b", {}}});
  ScratchDir dir;
  const std::vector<std::string> args = {"--backup", dir.file("{line}.CFG"), "--device", LinesHarness::device("a"),
                                         "--device", LinesHarness::device("b")};
  ASSERT_EQ(h.run(args, true), jobs::kDone) << h.err();
  // A row redrawn in place midway, at whatever count a wake fell on.
  auto midway = [&](const std::string& device) {
    // Stops at 95, since 96/96 would be the finished count and no proof of a redraw on the way.
    // The "\r" returns to the start of the row and "\x1b[K" clears what a longer text left behind
    // it.
    for (int n = 1; n < 96; ++n)
      if (h.err().find("\r" + device + ": axis 1: read " + std::to_string(n) + "/96\x1b[K") != std::string::npos)
        return true;
    return false;
  };
  for (const char* line : {"a", "b"}) {
    EXPECT_TRUE(midway(LinesHarness::device(line))) << h.err();
    EXPECT_NE(h.err().find(LinesHarness::device(line) + ": ok: axis 1: 96 parameters read"), std::string::npos)
        << h.err();
  }
  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  ASSERT_EQ(h.run(quiet, true), jobs::kDone) << h.err();
  // Quiet leaves standard error wholly empty on success: neither progress rows nor the closing
  // "ok" ones.
  EXPECT_EQ(h.err(), "");
}

// A line is not held up by another: three lines (a fast, a slow and a
// silent one) take together no longer than the longest of them alone, give
// or take the tick the test's clock moves by (it moves only as the lines
// ask); one after the other they would take the sum.
TEST(LinesPacing, TheLinesTakeTogetherTheLongestTimeOfOneAlone) {
  const std::vector<LinesHarness::Line> lines = {{"fast", {}}, {"slow", {}}, {"silent", silent()}};
  const std::map<std::string, std::string> speed = {{"fast", "38"}, {"slow", "96"}, {"silent", "96"}};
  ScratchDir dir;
  int32_t longest = 0;
  for (const LinesHarness::Line& line : lines) {
    // Each line is first timed in a harness of its own, so that no other line moves its clock. The
    // run's status is not checked here, because the silent line is bound to fail.
    LinesHarness alone({line});
    const int32_t t0 = alone.host().clock.now();
    alone.run({"--backup", dir.file("A-" + line.name + ".CFG"), "--device", LinesHarness::device(line.name),
               "--baud", speed.at(line.name)});
    longest = std::max(longest, alone.host().clock.now() - t0);
  }
  LinesHarness h(lines);
  std::string file;
  for (const LinesHarness::Line& line : lines) file += LinesHarness::device(line.name) + " " + speed.at(line.name) + "\n";
  dir.put("lines", file);
  const int32_t t0 = h.host().clock.now();
  // The silent line alone accounts for this status; the fast and the slow one must still write
  // their files.
  ASSERT_EQ(h.run({"--backup", dir.file("B-{line}.CFG"), "--lines", dir.file("lines")}), jobs::kNoAnswer) << h.err();
  EXPECT_LE(h.host().clock.now() - t0, longest + 1);
  // Sharing the run must not change the content either: each file equals the one its line gave
  // when it ran alone.
  EXPECT_EQ(dir.get("B-fast.CFG"), dir.get("A-fast.CFG"));
  EXPECT_EQ(dir.get("B-slow.CFG"), dir.get("A-slow.CFG"));
}

}  // namespace
