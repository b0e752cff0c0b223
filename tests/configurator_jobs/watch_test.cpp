// 4700U --watch and --events run in-process against the simulated drive:
// the record they write, on a clean line and a faulty one, its schedule on
// the test's clock, the events of the register bits, and how they end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/jobs/watcher.h"
#include "tests/configurator_jobs/job_harness.h"
#include "tests/support/scratch_dir.h"

namespace {

using cfgjobs_test::drive_with_axes;
using cfgjobs_test::frames_of;
using cfgjobs_test::JobHarness;
using nlohmann::json;
using test_support::ScratchDir;
namespace jobs = configurator::jobs;

// Line ends are dropped and a last line without one still counts, so tests that care for the final
// newline look at the raw text. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields are kept, since a gap is one: "7,,9" gives "7", "" and "9". Quotes are not
// understood, so this is for rows of numbers and not for a header with a quoted name.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
    fields.push_back(line.substr(from, comma - from));
  fields.push_back(line.substr(from));
  return fields;
}

// The record's lines after its header, each as its fields.
std::vector<std::vector<std::string>> rows_of(const std::string& record) {
  std::vector<std::vector<std::string>> rows;
  const std::vector<std::string> lines = lines_of(record);
  // Starts at 1 to pass over the header; a record without lines gives no rows.
  for (size_t i = 1; i < lines.size(); ++i) rows.push_back(fields_of(lines[i]));
  return rows;
}

// Values the factory settings do not have, and which stay put: each one a
// wrong answer could not pass for another's.
const std::map<int, int16_t> kHeld = {{5, 105}, {12, -3}, {40, static_cast<int16_t>(0x8000)}, {94, -1}, {150, 777}};

// Call it before the run, so that the first pass already finds these values.
void hold_values(drivesim::Drive& drive, int axis) {
  for (const auto& [p, v] : kHeld) drive.set_param(axis, p, v);
}

// The columns expected when --watch is given no list of parameters.
const std::string kLiveHeader =
    "seconds,time,axis,52 Motor revolutions counter,64 Statusregister,65 Alarm register,66 Heatsink Temperature,"
    "67 Instant current,68 Instant speed rpm,69 Resolver position";

// ---- the record ---------------------------------------------------------------------

TEST(WatchRecord, HoldsWhatTheDriveHoldsUnderTheHeaderOfItsColumns) {
  JobHarness h;
  hold_values(h.drive(), 1);
  // 0x7E00 is 32256 in the record. Alarm bit 15 alone makes the alarm register 32768, which a
  // signed reading would show as -32768.
  h.drive().set_param(1, 64, 0x7E00);  // the drive's inputs: bits 9..14
  h.drive().raise_alarm(1, 15);
  ASSERT_EQ(h.run({"--watch", "5,12,40,94,150,64,65", "--count", "20"}), jobs::kDone) << h.err();
  EXPECT_EQ(h.err(), "");
  const std::vector<std::string> lines = lines_of(h.out());
  ASSERT_EQ(lines.size(), 21u) << h.out();
  EXPECT_EQ(lines[0],
            "seconds,time,axis,5 I2t motor,12 Adjust factor sine/cosine,40 ~SSI cyclic transmit period,94 Customer,"
            "150,64 Statusregister,65 Alarm register");
  const std::regex time(R"(2027-01-04T21:3\d:\d\d\.\d{6}\+01:00)");
  // Below any time in the record, so a first pass at 0 seconds would still count as later.
  double before = -1;
  for (const auto& row : rows_of(h.out())) {
    // Time, wall time and axis, then the seven parameters asked for. Fatal, since the fields are
    // indexed below.
    ASSERT_EQ(row.size(), 10u);
    const double seconds = std::stod(row[0]);
    EXPECT_GT(seconds, before) << "one pass after the other";
    before = seconds;
    EXPECT_TRUE(std::regex_match(row[1], time)) << row[1];
    EXPECT_EQ(row[2], "1");
    // The registers shown in hexadecimal as 0..65535, the others signed.
    EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()),
              (std::vector<std::string>{"105", "-3", "-32768", "-1", "777", "32256", "32768"}));
  }
}

TEST(WatchRecord, WithoutAListHoldsTheLiveRegisters) {
  JobHarness h;
  ASSERT_EQ(h.run({"--watch", "--count", "1"}), jobs::kDone) << h.err();
  const std::vector<std::string> lines = lines_of(h.out());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], kLiveHeader);
  std::vector<std::string> values;
  // The expected values are read from the simulated drive itself and go through recorded_value, as
  // the registers among them are recorded unsigned.
  for (int p : {52, 64, 65, 66, 67, 68, 69})
    values.push_back(std::to_string(jobs::recorded_value(p, h.drive().param(1, p))));
  const auto row = fields_of(lines[1]);
  EXPECT_EQ(std::vector<std::string>(row.begin() + 3, row.end()), values);
}

// The filter looks at the traffic at each byte the drive sends. The character at index 1 of a
// frame is the axis digit: an order adds one to its axis and an answer takes one off, so a count
// above zero is an axis still owing answers. Two such axes at one moment set overlap, and it stays
// set.
TEST(WatchRecord, OfSeveralAxesTakesThemInTurnAndNeverHasTwoAnswering) {
  drivesim::DriveOptions slow = drive_with_axes({1, 3});
  slow.latency_us = 60000;  // time enough for the next orders to go out first
  JobHarness h(slow);
  // Whenever the drive sends: at most one axis has orders unanswered.
  bool overlap = false;
  h.sim().set_drive_output_filter([&](uint8_t b) {
    std::map<int, int> open;
    for (const std::string& f : frames_of(h.sim().sent_by_program())) ++open[f[1] - '0'];
    for (const std::string& f : frames_of(h.sim().sent_by_drive())) --open[f[1] - '0'];
    overlap = overlap || std::count_if(open.begin(), open.end(), [](const auto& a) { return a.second > 0; }) > 1;
    return b;
  });
  ASSERT_EQ(h.run({"--watch", "71,73", "--axis", "1,3", "--count", "6"}), jobs::kDone) << h.err();
  const auto rows = rows_of(h.out());
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The count of 6 is shared by both axes: even rows are axis 1, odd rows axis 3, three of each.
    const std::string axis = i % 2 ? "3" : "1";
    EXPECT_EQ(rows[i][2], axis) << i;
    EXPECT_EQ(rows[i][3], axis) << "parameter 71 is the axis address";
  }
  EXPECT_FALSE(overlap);
}

// A Watcher on the simulated line to the harness's drive, its port opened here.
struct WatcherOnTheLine {
  // The port is set up, opened and given its output buffer before the watcher is built on it. Pass
  // 9600 or 38400 as the baud: any other number sets the port up as for 9600 while the watcher is
  // told the number given.
  WatcherOnTheLine(JobHarness& h, platform::Waiter& waiter, long baud = 9600)
      : com(h.sim().opener()), wall(h.host()) {
    EXPECT_EQ(com.init_port(1, baud == 38400 ? 38 : 96, 'n', 8, 1), 1);
    EXPECT_EQ(com.init_handl(1), 1);
    com.init_buffer_out(1);
    watcher.emplace(jobs::JobLine{com, 1, baud, h.host().clock, waiter}, h.host(), wall);
  }
  configurator::IbmCom com;
  cfgjobs_test::HostWallClock wall;
  // Optional so that it can be built once the port is open. Declared last, it is destroyed before
  // the port and the clock it was given.
  std::optional<jobs::Watcher> watcher;
};

// The next pass's orders go while the last one's answers are still coming:
// the window is kept full as the backup keeps it.
TEST(WatchRecord, KeepsTheWindowFullAcrossItsPasses) {
  drivesim::DriveOptions slow;
  slow.latency_us = 60000;
  JobHarness h(slow);
  size_t drive_bytes = 0, worst = 0;
  // Looks at the first byte of each answer. What the program has sent, less 10 bytes for each
  // answer already complete, is what is still in flight, with the answer just beginning counted
  // in. At the drive's 11th byte one answer is complete, so 10 bytes are taken off.
  h.sim().set_drive_output_filter([&](uint8_t b) {
    // Orders and answers are 10 bytes each.
    if (drive_bytes++ % 10 == 0) worst = std::max(worst, h.sim().sent_by_program().size() - 10 * (drive_bytes / 10));
    return b;
  });
  WatcherOnTheLine line(h, h.host(), 38400);
  jobs::WatchPlan plan;
  plan.params = {68, 67};
  plan.passes = 30;
  size_t passes = 0;
  // The returned true keeps the watch going; the end comes from the plan's 30 passes.
  EXPECT_EQ(line.watcher->run(plan, [&](const jobs::WatchSample&) { return ++passes, true; }), jobs::WatchEnd::kDone);
  EXPECT_EQ(passes, 30u);
  // A pass is two orders, or 20 bytes. More than 70 bytes and at most 80 means eight orders, four
  // passes' worth, so a watcher that waited for each pass to finish could not get past 20.
  EXPECT_GT(worst, 70u) << "orders of several passes in flight";
  EXPECT_LE(worst, 80u);
}

TEST(WatchRecord, InJsonHasAnObjectAPassThenTheReport) {
  JobHarness h;
  hold_values(h.drive(), 1);
  ASSERT_EQ(h.run({"--watch", "5,64", "--count", "3", "--json"}), jobs::kDone) << h.err();
  const std::vector<std::string> lines = lines_of(h.out());
  ASSERT_EQ(lines.size(), 4u) << h.out();
  for (size_t i = 0; i < 3; ++i) {
    const json pass = json::parse(lines[i]);
    // Checked in the raw text, because the parsed object does not keep the order of its keys.
    EXPECT_EQ(lines[i].rfind("{\"seconds\":", 0), 0u) << lines[i];
    EXPECT_EQ(pass["axis"], 1);
    EXPECT_EQ(pass["5"], 105);
    EXPECT_EQ(pass["64"], jobs::recorded_value(64, h.drive().param(1, 64)));
    EXPECT_TRUE(std::regex_match(pass["time"].get<std::string>(), std::regex(R"(2027-01-04T21:31:.*\+01:00)")));
  }
  const json report = json::parse(lines[3]);
  EXPECT_EQ(report["job"], "watch");
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["passes"], 3);
  EXPECT_EQ(report["gaps"], 0);
  EXPECT_EQ(report["parameters"][0]["column"], "5 I2t motor");
  // Three passes of two parameters each.
  EXPECT_EQ(report["line"]["answers"], 6);
}

// ---- a faulty line --------------------------------------------------------------------

// Bits flipped in a share of the drive's bytes, one bit in a byte and never
// two in one answer: a change the checksum always sees.
void damage_answers(JobHarness& h, double share, unsigned seed) {
  // The filter outlives this call, so its state is held by shared pointers that the lambda copies.
  // They also let the lambda, whose own copies are const, change that state, and keep one state
  // however often the filter is copied.
  auto gen = std::make_shared<std::mt19937>(seed);
  auto pos = std::make_shared<size_t>(0);
  auto damaged = std::make_shared<bool>(false);
  h.sim().set_drive_output_filter([=](uint8_t b) {
    // Ten bytes make an answer, so each tenth byte passing through begins a new one and allows
    // damage again.
    if ((*pos)++ % 10 == 0) *damaged = false;
    if (*damaged || std::uniform_real_distribution<>(0, 1)(*gen) >= share) return b;
    *damaged = true;
    // The exclusive or with one of the eight bit masks changes exactly one bit, so a damaged byte
    // always differs from the one sent.
    return static_cast<uint8_t>(b ^ (1u << ((*gen)() % 8)));
  });
}

class WatchOnAFaultyLine : public ::testing::TestWithParam<unsigned> {};

// The held values do not move, so a value in the record is either the held one or wrong; a lost
// answer must show as null. One seed drives both the line's faults and the flipped bits, which
// makes a failing case repeatable.
TEST_P(WatchOnAFaultyLine, HasGapsAndNeverAWrongValue) {
  drivesim::DriveOptions o;
  o.faults.drop_rate = 0.05;
  o.faults.late_rate = 0.02;
  o.faults.late_by_us = 120000;
  o.faults.seed = GetParam();
  JobHarness h(o);
  hold_values(h.drive(), 1);
  damage_answers(h, 0.01, GetParam());
  ASSERT_EQ(h.run({"--watch", "5,12,40,94,150", "--count", "200", "--baud", "38", "--json"}), jobs::kDone) << h.err();
  const std::vector<std::string> lines = lines_of(h.out());
  ASSERT_EQ(lines.size(), 201u);
  size_t gaps = 0;
  for (size_t i = 0; i < 200; ++i) {
    const json pass = json::parse(lines[i]);
    for (const auto& [p, v] : kHeld) {
      const json& got = pass[std::to_string(p)];
      if (got.is_null())
        ++gaps;
      else
        EXPECT_EQ(got, v) << "pass " << i << ", parameter " << p;
    }
  }
  const json report = json::parse(lines.back());
  // Without any gap the loop above would have proved nothing about faults, so the test insists
  // that some occurred.
  EXPECT_GT(gaps, 0u) << "the faults were there";
  EXPECT_EQ(report["gaps"], gaps);
  EXPECT_GT(report["line"]["noise_bytes"].get<int>(), 0);
  // Of 1000 values asked for, 200 passes of five, fewer than a fifth may be missing.
  EXPECT_LT(gaps, 200u) << "most values came";
}

// Each seed gives another pattern of losses and damage.
INSTANTIATE_TEST_SUITE_P(Seeds, WatchOnAFaultyLine, ::testing::Values(1u, 2u, 3u, 4u));

// Calls `at` on each wait, given how many came before.
class OnEachWait : public platform::Waiter {
 public:
  // The inner waiter is held by reference and must outlive this one.
  OnEachWait(platform::Waiter& inner, std::function<void(int)> at) : inner_(inner), at_(std::move(at)) {}
  // The callback runs before the inner wait, so what it changes is in place before time moves on.
  // It gets 0 on the first call, and both kinds of wait share the one count.
  void wait(std::optional<int32_t> d) override { at_(waits_++), inner_.wait(d); }
  void wait_for_line(std::optional<int32_t> d) override { at_(waits_++), inner_.wait_for_line(d); }
  int waits() const { return waits_; }

 private:
  platform::Waiter& inner_;
  std::function<void(int)> at_;
  int waits_ = 0;
};

// The value changes, and its next answer is damaged: that pass has a gap
// there, not the value before.
TEST(WatchOnAFaultyLine, GivesAGapNotTheValueBefore) {
  JobHarness h;
  h.drive().set_param(1, 5, 111);
  // nth counts the answers for parameter 5 from 0. Answers 0 to 2 pass as the drive gave them,
  // 111; answer 3 says 222 but is damaged, and from answer 4 on 222 arrives whole. Parameter 12 is
  // left alone.
  cfgjobs_test::rewrite_answers(h, [](int p, int nth) -> std::optional<cfgjobs_test::Said> {
    if (p != 5 || nth < 3) return std::nullopt;
    return cfgjobs_test::Said{5, 222, nth == 3};
  });
  ASSERT_EQ(h.run({"--watch", "5,12", "--count", "6"}), jobs::kDone) << h.err();
  std::vector<std::string> fives;
  for (const auto& row : rows_of(h.out())) fives.push_back(row[3]);
  // The empty fourth field is the point: repeating 111 there would record a value that no longer
  // held.
  EXPECT_EQ(fives, (std::vector<std::string>{"111", "111", "111", "", "222", "222"}));
}

// ---- the schedule -------------------------------------------------------------------------

const double kTickS = 65536.0 / 1193182.0;

// Pass k is held against 0.7 * k from the start, not against the pass before. A schedule that
// counted from the end of each pass would add up its delays and leave the allowance well before
// the last pass, due at 7.7 s.
TEST(WatchSchedule, StartsAPassEveryIntervalFromTheStartWithoutDrift) {
  JobHarness h;
  ASSERT_EQ(h.run({"--watch", "5", "--interval", "700", "--count", "12"}), jobs::kDone) << h.err();
  const auto rows = rows_of(h.out());
  ASSERT_EQ(rows.size(), 12u);
  for (size_t k = 0; k < rows.size(); ++k) {
    // Its answer's time: the start on the grid, at most a tick late, and the answer's way.
    const double late = std::stod(rows[k][0]) - 0.7 * static_cast<double>(k);
    EXPECT_GE(late, 0) << k;
    EXPECT_LT(late, 3 * kTickS) << k;
  }
}

TEST(WatchSchedule, DoesNotMakeUpTheStartsItMissed) {
  JobHarness h;
  // The program held up for 1.1 s once the pass of 1 s is written: the
  // starts due at 1.5 and 2 s are missed.
  int64_t going_on_us = 0;
  // Four lines are the header and the passes of 0, 0.5 and 1 s. going_on_us is both the moment the
  // program resumes and the mark that the hold has happened, so the clock is pushed on once: 20
  // ticks, about 1.1 s.
  OnEachWait hold(h.host(), [&](int) {
    if (going_on_us || lines_of(h.out()).size() < 4) return;
    h.host().clock.advance(20);
    going_on_us = h.host().now_us();
  });
  ASSERT_EQ(h.run({"--watch", "5", "--interval", "500", "--duration", "4"}, false, &hold), jobs::kDone) << h.err();
  std::vector<double> times;
  for (const auto& row : rows_of(h.out())) times.push_back(std::stod(row[0]));
  const double going_on = static_cast<double>(going_on_us) / 1e6;
  // Proves that the hold did pass the start due at 2 s; otherwise the checks below would test
  // nothing.
  ASSERT_GT(going_on, 2.0);
  EXPECT_TRUE(std::any_of(times.begin(), times.end(), [&](double t) { return t > going_on && t < going_on + 3 * kTickS; }))
      << "the pass due starts once the program goes on\n" << h.out();
  // Passes made up in a burst would follow each other almost at once. Half a second apart by plan,
  // they may come closer after a late one, but not under 0.2 s.
  for (size_t k = 1; k < times.size(); ++k)
    EXPECT_GT(times[k] - times[k - 1], 0.2) << "no pass crowded after it\n" << h.out();
}

TEST(WatchSchedule, EndsAfterItsDurationWithThePassesStartedBefore) {
  JobHarness h;
  ASSERT_EQ(h.run({"--watch", "5", "--interval", "1000", "--duration", "3.5", "--json"}), jobs::kDone) << h.err();
  const std::vector<std::string> lines = lines_of(h.out());
  // The next start would be at 4 s, after the 3.5 s are over.
  ASSERT_EQ(lines.size(), 5u) << "passes at 0, 1, 2 and 3 s, and the report";
  EXPECT_LT(json::parse(lines.back())["seconds"].get<double>(), 4.0);
}

// ---- events ----------------------------------------------------------------------------------

// The lines without their times, which must be there.
std::vector<std::string> events_of(const std::string& out) {
  std::vector<std::string> events;
  // The first group is the time of day with milliseconds, the second the rest. A line that does
  // not fit fails the test and adds an empty event, so the later ones keep their places.
  const std::regex line(R"((\d\d:\d\d:\d\d\.\d\d\d) (.*))");
  for (const std::string& l : lines_of(out)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    events.push_back(m[2]);
  }
  return events;
}

TEST(WatchEvents, TellTheBitsOnAtTheStartThenEachChange) {
  drivesim::DriveOptions o;
  // Each entry is an axis, an alarm bit and the moment in microseconds it is raised: bit 6 at 0.5
  // s, bit 10 at 0.9 s.
  o.alarms = {{1, 6, 500'000}, {1, 10, 900'000}};
  JobHarness h(o);
  // The overspeed alarm reset after 1.5 s.
  OnEachWait reset(h.host(), [&](int) {
    // Acts only while bit 6 is set, and clears that bit alone, so the alarm on bit 10 stays and
    // gives no OFF event.
    if (h.host().now_us() >= 1'500'000 && (h.drive().param(1, 65) & (1 << 6)))
      h.drive().set_param(1, 65, static_cast<int16_t>(h.drive().param(1, 65) & ~(1 << 6)));
  });
  ASSERT_EQ(h.run({"--events", "--duration", "2"}, false, &reset), jobs::kDone) << h.err();
  EXPECT_EQ(events_of(h.out()), (std::vector<std::string>{"axis 1 status V6OK ON", "axis 1 alarm Overspeed ON",
                                                          "axis 1 alarm bit 10 ON", "axis 1 alarm Overspeed OFF"}));
  EXPECT_EQ(lines_of(h.out()).front().substr(0, 8), "21:31:05") << "local time, as the wall clock gives it";
  // Only the registers were read.
  for (const std::string& f : frames_of(h.sim().sent_by_program())) EXPECT_TRUE(f[3] == '0' + 64 || f[3] == '0' + 65);
}

TEST(WatchEvents, BesideTheRecordGoToStandardOutputAndTheRecordToItsFile) {
  drivesim::DriveOptions o;
  o.alarms = {{1, 4, 300'000}};
  JobHarness h(o);
  ScratchDir dir;
  ASSERT_EQ(h.run({"--watch", "68", "--events", "-o", dir.file("R.CSV"), "--duration", "1", "--json"}), jobs::kDone)
      << h.err();
  const std::vector<std::string> lines = lines_of(h.out());
  // Two events and the report. The record's rows go to the file, so none may turn up here.
  ASSERT_EQ(lines.size(), 3u) << h.out();
  const json first = json::parse(lines[0]), second = json::parse(lines[1]);
  EXPECT_EQ(first["event"], "status");
  EXPECT_EQ(first["text"], "V6OK");
  EXPECT_EQ(second["event"], "alarm");
  EXPECT_EQ(second["bit"], 4);
  EXPECT_EQ(second["text"], "I2t (if latched)");
  EXPECT_EQ(second["on"], true);
  // The alarm is raised at 0.3 s and cannot be told earlier.
  EXPECT_GE(second["seconds"].get<double>(), 0.3);
  const json report = json::parse(lines[2]);
  EXPECT_EQ(report["file"], dir.file("R.CSV"));
  // The registers are read along, at the end of the record.
  const std::vector<std::string> record = lines_of(dir.get("R.CSV"));
  EXPECT_EQ(record.front(), "seconds,time,axis,68 Instant speed rpm,64 Statusregister,65 Alarm register");
  // Each pass counted in the report is one row; the one added is the header.
  EXPECT_EQ(record.size(), report["passes"].get<size_t>() + 1);
}

TEST(WatchEvents, TellAnAxisThatStopsAnsweringAndAnswersAgain) {
  JobHarness h;
  // From 1 to 3 s the drive still sends, but every byte is turned into 0xFF, so no answer can be
  // read although the line is busy.
  h.sim().set_drive_output_filter([&](uint8_t b) {
    const int64_t us = h.host().now_us();
    return us > 1'000'000 && us < 3'000'000 ? uint8_t{0xFF} : b;
  });
  ASSERT_EQ(h.run({"--events", "--duration", "5"}), jobs::kDone) << h.err();
  // V6OK stands once: the bit was on before the silence and is still on after it, so the return
  // brings no change to tell.
  EXPECT_EQ(events_of(h.out()),
            (std::vector<std::string>{"axis 1 status V6OK ON", "axis 1 no answer", "axis 1 answers again"}));
}

// ---- how a watch ends -----------------------------------------------------------------------

TEST(WatchEnd, OfAnAxisThatNeverAnswersSaysWhyAtOnce) {
  JobHarness h(drive_with_axes({1}));
  EXPECT_EQ(h.run({"--watch", "--axis", "1,2"}), jobs::kNoAnswer);
  EXPECT_EQ(h.err(), "4700U: axis 2: no answer\n4700U: check the speed (--baud, 9600 here), the axis (--axis, 2 "
                     "here), and whether the drive is still in its flash monitor (then TARN --monitor-version "
                     "--boot starts its program)\n");
  EXPECT_LT(h.host().now_us(), 10'000'000);
}

TEST(WatchEnd, OfADriveSilentTooLongSaysForHowLong) {
  JobHarness h;
  // The drive answers for the first second, so the silence that follows is that of a drive known
  // to be there.
  h.sim().set_drive_output_filter([&](uint8_t b) { return h.host().now_us() > 1'000'000 ? uint8_t{0xFF} : b; });
  EXPECT_EQ(h.run({"--watch", "68", "--json"}), jobs::kNoAnswer);
  const std::vector<std::string> lines = lines_of(h.out());
  const json report = json::parse(lines.back());
  // Only the beginning is compared; what follows "after" varies with the run.
  EXPECT_EQ(report["error"].get<std::string>().rfind("axis 1: no answer for 30 s after ", 0), 0u) << report["error"];
  EXPECT_EQ(h.err().find("check the speed"), std::string::npos) << "it had answered: " << h.err();
  // Gaps all the while.
  EXPECT_TRUE(json::parse(lines[lines.size() - 2])["68"].is_null());
  // One second of answers and 30 of silence.
  EXPECT_GE(h.host().now_us(), 31'000'000);
}

TEST(WatchEnd, OnALostLineKeepsTheRecordWhole) {
  drivesim::DriveOptions o;
  // The line hangs up at 0.7 s, in the middle of a watch that has no count or duration to end it.
  o.faults.hangup_after_us = 700'000;
  JobHarness h(o);
  ScratchDir dir;
  EXPECT_EQ(h.run({"--watch", "-o", dir.file("R.CSV")}), jobs::kLineLost);
  EXPECT_NE(h.err().find("hung up"), std::string::npos) << h.err();
  const std::string record = dir.get("R.CSV");
  EXPECT_EQ(record.back(), '\n');
  const std::vector<std::string> lines = lines_of(record);
  EXPECT_EQ(lines.front(), kLiveHeader);
  ASSERT_GT(lines.size(), 3u);
  // The passes reported must be the rows in the file, which are its lines less the header.
  EXPECT_NE(h.out().find(std::to_string(lines.size() - 1) + " passes without a gap, " + dir.file("R.CSV") + " written"),
            std::string::npos)
      << h.out();
}

TEST(WatchEnd, BySignalKeepsTheRecordAndSaysHowFarItGot) {
  JobHarness h;
  ScratchDir dir;
  testsupport::StopAfter stop(h.host(), 200, SIGINT);
  // The exit code is a base plus the signal's number, so the caller can tell which signal ended
  // the watch.
  EXPECT_EQ(h.run({"--watch", "5", "-o", dir.file("R.CSV"), "--json"}, false, &stop), jobs::kSignalBase + SIGINT);
  const std::vector<std::string> record = lines_of(dir.get("R.CSV"));
  ASSERT_GT(record.size(), 2u);
  // Parsing the whole output as one object also shows that the report stands there alone, the
  // record being in its file.
  const json report = json::parse(h.out());
  EXPECT_EQ(report["signal"], SIGINT);
  EXPECT_EQ(report["passes"], record.size() - 1);
  EXPECT_EQ(h.err(), "4700U: stopped by SIGINT after " + std::to_string(record.size() - 1) + " passes\n");
  // The last field of every row is the full value, so the signal left no row cut short.
  for (size_t i = 1; i < record.size(); ++i) EXPECT_EQ(fields_of(record[i]).back(), "300") << i;
}

TEST(WatchEnd, BeforeItsFirstPassLeavesAnOldFileAsItWas) {
  JobHarness h(drive_with_axes({1}));
  ScratchDir dir;
  dir.put("R.CSV", "last night's record\n");
  // Axis 2 is not on this drive, so no pass is ever complete and nothing may replace the old file.
  // The list of entries then shows that no other file was left beside it.
  EXPECT_EQ(h.run({"--watch", "--axis", "2", "-o", dir.file("R.CSV")}), jobs::kNoAnswer);
  EXPECT_EQ(dir.get("R.CSV"), "last night's record\n");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"R.CSV"});

  // A watch that does get its passes replaces the old record: header and two rows make three
  // lines, with nothing of the old text kept.
  ASSERT_EQ(h.run({"--watch", "5", "--count", "2", "-o", dir.file("R.CSV")}), jobs::kDone) << h.err();
  EXPECT_EQ(lines_of(dir.get("R.CSV")).size(), 3u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"R.CSV"});
}

// ---- the sampler in a program of its own -------------------------------------------------------

// As a full-screen view uses it: a call after every wake, which may end it.
TEST(Watcher, CallsItsHookAfterEveryWakeAndEndsWhenToldTo) {
  JobHarness h;
  hold_values(h.drive(), 1);
  // Does nothing on a wait but count it, for the comparison with the hook's calls.
  OnEachWait counted(h.host(), [](int) {});
  WatcherOnTheLine line(h, counted);
  jobs::Watcher& watcher = *line.watcher;
  std::vector<jobs::WatchSample> samples;
  int hooks = 0;
  jobs::WatchPlan plan;
  plan.params = {5, 150};
  // The sample callback always returns true, so it is the hook that ends the run, by returning
  // false once five samples are in; that end is kStopped and not kDone.
  const jobs::WatchEnd end = watcher.run(
      plan,
      [&](const jobs::WatchSample& s) {
        samples.push_back(s);
        return true;
      },
      [&] { return ++hooks, samples.size() < 5; });
  EXPECT_EQ(end, jobs::WatchEnd::kStopped);
  // Equal counts mean one hook call to each wait, the last wait included.
  EXPECT_EQ(hooks, counted.waits()) << "no wait after the hook said to end";
  // At least five and not exactly five, as one wake may bring in more than one pass before the
  // hook is asked.
  ASSERT_GE(samples.size(), 5u);
  for (const jobs::WatchSample& s : samples) {
    EXPECT_EQ(s.axis, 1);
    EXPECT_EQ(s.values, (std::vector<std::optional<int32_t>>{105, 777}));
  }
  EXPECT_EQ(watcher.stats().passes, samples.size());
}

// ---- refused --------------------------------------------------------------------------------

TEST(WatchRefused, AFileThatCannotBeMadeSendsNothing) {
  JobHarness h;
  ScratchDir dir;
  EXPECT_EQ(h.run({"--watch", "-o", dir.file("no/such/dir/R.CSV")}), jobs::kFileError);
  EXPECT_NE(h.err().find("R.CSV: cannot write the file here"), std::string::npos) << h.err();
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(h.sim().sent_by_program(), "");
}

}  // namespace
