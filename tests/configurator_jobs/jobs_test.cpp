// 4700U's jobs run in-process against the simulated drive: what they write,
// send and say, with a clean line and a faulty one.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "configurator/jobs/param_exchange.h"
#include "platform/pacer.h"
#include "tests/support/scratch_dir.h"
#include "tests/configurator_jobs/job_harness.h"

namespace {

using cfgjobs_test::drive_with_axes;
using cfgjobs_test::f6_file;
using cfgjobs_test::frames_of;
using test_support::ScratchDir;
using cfgjobs_test::JobHarness;
using cfgjobs_test::rewrite_answers;
using cfgjobs_test::Said;
using cfgjobs_test::SayInstead;
using nlohmann::json;
namespace jobs = configurator::jobs;

// Some values a drive's factory settings do not have, on every axis.
void tune(drivesim::Drive& drive, int axis) {
  // The value differs from axis to axis, 101 on axis 1 and 112 on axis 12, so a mix-up of axes
  // shows in the files.
  drive.set_param(axis, 5, static_cast<int16_t>(100 + axis));
  drive.set_param(axis, 12, -3);
  // The bits 0x8000 are -32768, the lowest 16-bit value. Together with -3 and -1 it tries the sign
  // and the width of the number in the file.
  drive.set_param(axis, 40, static_cast<int16_t>(0x8000));
  drive.set_param(axis, 94, static_cast<int16_t>(-1));
}

// ---- backup -----------------------------------------------------------------

struct SpeedCase {
  const char* baud;
  // An empty title means that --title is not given at all.
  const char* title;
};

class Backup : public ::testing::TestWithParam<SpeedCase> {};

// Two checks that do not depend on each other: the file equals the one F6 writes, byte for byte,
// and the configurator's own reader gets the drive's values back from it.
TEST_P(Backup, IsTheFileF6WritesAfterAFullReadAndF3ReadsItBack) {
  JobHarness h;
  tune(h.drive(), 1);
  ScratchDir dir;
  std::vector<std::string> args = {"--backup", dir.file("B.CFG"), "--baud", GetParam().baud};
  // Looks at the first character: for "" it is the closing zero, and the option is left out.
  if (*GetParam().title) args.insert(args.end(), {"--title", GetParam().title});
  ASSERT_EQ(h.run(args), jobs::kDone) << h.err();
  EXPECT_EQ(h.err(), "");
  EXPECT_EQ(h.out(), "axis 1: 96 parameters read, " + dir.file("B.CFG") + " written\n");
  EXPECT_EQ(dir.get("B.CFG"), f6_file(h.drive(), 1, dir.file("F6.CFG"), GetParam().title));

  // F3 takes it: every named parameter as the drive holds it.
  platform::Console console;
  configurator::ParamTable params;
  params.start_up();
  configurator::Messages messages;
  configurator::TextBuffer name = "", line = "";
  // TextBuffer is an array, so sizeof gives its full room and snprintf stays within it. The name
  // has to be in place before read_config() looks for the file.
  std::snprintf(name, sizeof name, "%s", dir.file("B.CFG").c_str());
  configurator::ConfigFile file(console, params, messages, name, line);
  ASSERT_EQ(file.read_config(), 1);
  for (int p = 0; p < configurator::kBulkCount; ++p) {
    // Parameters with a blank name are not compared with the drive.
    if (params.is_blank_name(p)) continue;
    EXPECT_EQ(params.param_value[p], h.drive().param(1, p)) << p;
  }
}

// The speed is given in its short form and in full. The titles bring in blanks, a digit, and signs
// such as the colon and the backslash.
INSTANTIATE_TEST_SUITE_P(Speeds, Backup,
                         ::testing::Values(SpeedCase{"96", ""}, SpeedCase{"19", "press 3 left"},
                                           SpeedCase{"38400", "A_B:C\\D.E"}));

TEST(BackupOrders, ReadEveryParameterOnceWithTheShortReadAndNoWrite) {
  JobHarness h;
  ScratchDir dir;
  ASSERT_EQ(h.run({"--backup", dir.file("B.CFG")}), jobs::kDone) << h.err();
  std::map<int, int> reads;
  for (const std::string& f : frames_of(h.sim().sent_by_program())) {
    ASSERT_EQ(f.size(), 6u) << "only short reads";
    // The literal is in two pieces because \x takes in as many hex digits as follow: "\x021" would
    // be one character. Here it is the byte 0x02, then the axis '1', then R for a read.
    EXPECT_EQ(f.substr(0, 3), "\x02" "1R");
    // The fourth byte is the parameter number plus 0x30: 5 is '5', and 95 is 0x8F. The cast keeps
    // such a byte from becoming negative where char is signed.
    ++reads[static_cast<uint8_t>(f[3]) - 0x30];
  }
  EXPECT_EQ(reads.size(), 96u);
  // On a clean line one answer for a parameter is enough. A second order for the same one would
  // mean that the job asks again without a reason.
  for (const auto& [p, n] : reads) EXPECT_EQ(n, 1) << p;
}

TEST(Exchange, NeverLeavesMoreThan80BytesUnanswered) {
  // A drive slow to answer: all that the window lets go is out before the
  // first answer.
  drivesim::DriveOptions slow;
  // An order of 6 bytes takes about 1.6 ms at 38400 bit/s, so in 60 ms the window fills long
  // before the first answer comes.
  slow.latency_us = 60000;
  JobHarness h(slow);
  // Looked at as the drive sends the first byte of each answer: by then the
  // program can have seen only the answers before it.
  size_t drive_bytes = 0;
  size_t worst = 0;
  // An answer has 10 bytes and an order 6. At the first byte of an answer, what was sent less 6
  // for each answer already complete is still unanswered: with 78 bytes sent before the first
  // answer that is 78 - 0 = 78.
  h.sim().set_drive_output_filter([&](uint8_t b) {
    if (drive_bytes % 10 == 0) {
      const size_t answered = drive_bytes / 10;
      const size_t sent = h.sim().sent_by_program().size();
      // The difference of these unsigned numbers cannot fall below zero, since an answer comes
      // after its order.
      worst = std::max(worst, sent - 6 * answered);
    }
    ++drive_bytes;
    return b;
  });
  configurator::IbmCom com(h.sim().opener());
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1);
  // The whole window may wait ahead of the transmitter here: the simulated
  // line takes bytes once a tick, and the window alone is to bound them.
  jobs::ParamExchange exchange(jobs::JobLine{com, 1, 38400, h.host().clock, h.host(), 80});
  std::vector<int> params(96);
  std::iota(params.begin(), params.end(), 0);
  std::map<int, int16_t> values;
  ASSERT_EQ(exchange.read(1, params, values), jobs::Failure::kNone);
  EXPECT_EQ(values.size(), 96u);
  // Thirteen orders of 6 bytes make 78 and fit; a fourteenth would make 84.
  EXPECT_LE(worst, 80u);
  EXPECT_GT(worst, 70u) << "the window is used, not one order at a time";
}

// The orders go in groups, each one frame for the transmitter and one wake
// of the program: the first order alone, so that the drive has it at once,
// then groups of several, none beyond what a burst of line time carries.
TEST(Exchange, SendsItsOrdersInGroupsOfABurstAtMost) {
  // The port takes the speed as a short code and the exchange as bits per second; the two have to
  // name the same speed.
  struct Speed {
    int code;
    long baud;
  };
  for (const Speed speed : {Speed{96, 9600}, Speed{38, 38400}}) {
    SCOPED_TRACE(speed.baud);
    JobHarness h;
    configurator::IbmCom com(h.sim().opener());
    ASSERT_EQ(com.init_port(1, speed.code, 'n', 8, 1), 1);
    ASSERT_EQ(com.init_handl(1), 1);
    // Unlike in the test above, no limit is given for what may wait ahead of the transmitter, so
    // the default one is at work here.
    jobs::ParamExchange exchange(jobs::JobLine{com, 1, speed.baud, h.host().clock, h.host()});
    std::vector<int> params(96);
    std::iota(params.begin(), params.end(), 0);
    std::map<int, int16_t> values;
    ASSERT_EQ(exchange.read(1, params, values), jobs::Failure::kNone);
    EXPECT_EQ(values.size(), 96u);

    const std::vector<size_t>& frames = h.sim().frames_by_program();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 6u) << "the first order alone";
    // The limit is worked out from the speed with the pacer's own functions, so the test follows
    // them if they change.
    const size_t burst = platform::burst_frames(platform::frame_time_ns(speed.baud));
    size_t largest = 0, orders = 0;
    for (size_t f : frames) {
      // A frame never ends in the middle of an order: 18 bytes are three orders, 20 would be three
      // and a piece.
      EXPECT_EQ(f % 6, 0u) << "whole short orders";
      EXPECT_LE(f, burst);
      largest = std::max(largest, f);
      orders += f / 6;
    }
    // As many orders as parameters: the grouping neither left one out nor sent one twice.
    EXPECT_EQ(orders, 96u);
    EXPECT_GE(largest, 12u) << "several orders in a frame";
  }
}

// The suite of the TEST_P cases is registered as Speeds/Backup, so plain tests named Backup beside
// it do not mix two fixtures in one suite.
TEST(Backup, OfSeveralAxesWritesOneFileEach) {
  // Axis 12 has two digits, which tries both {axis} in the file name and the address on the line.
  JobHarness h(drive_with_axes({1, 3, 12}));
  for (int a : {1, 3, 12}) tune(h.drive(), a);
  ScratchDir dir;
  ASSERT_EQ(h.run({"--backup", dir.file("D{axis}.CFG"), "--axis", "all"}), jobs::kDone) << h.err();
  // The names sort as text, so D12 comes before D3.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"D1.CFG", "D12.CFG", "D3.CFG"}));
  for (int a : {1, 3, 12})
    EXPECT_EQ(dir.get("D" + std::to_string(a) + ".CFG"), f6_file(h.drive(), a, dir.path() + "/f6", "")) << a;

  // A second directory, so that the files of the first backup do not show in the listing.
  ScratchDir some;
  ASSERT_EQ(h.run({"--backup", some.file("{axis}.CFG"), "--axis", "3,12"}), jobs::kDone) << h.err();
  EXPECT_EQ(some.entries(), (std::vector<std::string>{"12.CFG", "3.CFG"}));
}

// A script reads back the name it gave, the first time and every time after,
// however the directories are linked.
TEST(Backup, NamesTheFileAsGivenWhetherItWasThereOrNot) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("real"));
  std::error_code no_links;
  // With an error_code the call does not throw where links are not supported, and the test can be
  // skipped instead of failing.
  std::filesystem::create_directory_symlink(dir.file("real"), dir.file("via"), no_links);
  if (no_links) GTEST_SKIP() << "no directory links here (MinGW): " << no_links.message();
  const std::string name = dir.file("via/B.CFG");
  // The first run makes the file and the second one finds it there. A name followed through the
  // link would read real/B.CFG in place of via/B.CFG.
  for (int run = 0; run < 2; ++run) {
    JobHarness h;
    ASSERT_EQ(h.run({"--backup", name}), jobs::kDone) << h.err();
    EXPECT_NE(h.out().find("96 parameters read, " + name + " written"), std::string::npos) << run << ": " << h.out();
  }
}

TEST(Backup, OfAnAxisThatDoesNotAnswerWritesNothingForIt) {
  JobHarness h(drive_with_axes({1}));
  ScratchDir dir;
  EXPECT_EQ(h.run({"--backup", dir.file("X.CFG"), "--axis", "2"}), jobs::kNoAnswer);
  EXPECT_NE(h.err().find("axis 2: no answer"), std::string::npos) << h.err();
  EXPECT_TRUE(dir.entries().empty());

  // The status tells of the axis that failed, though axis 1 is done: a script that sees it cannot
  // conclude that no file was written.
  EXPECT_EQ(h.run({"--backup", dir.file("X{axis}.CFG"), "--axis", "1-2"}), jobs::kNoAnswer);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"X1.CFG"}) << "the axis that answered is backed up";
}

TEST(Backup, DrawsItsProgressOnATerminalOnlyAndClearsIt) {
  JobHarness h;
  ScratchDir dir;
  // The second argument tells the job that its standard error is a terminal.
  ASSERT_EQ(h.run({"--backup", dir.file("B.CFG")}, true), jobs::kDone);
  const std::string err = h.err();
  EXPECT_NE(err.find("\raxis 1: read 1/96"), std::string::npos) << err;
  EXPECT_NE(err.find("\raxis 1: read 96/96"), std::string::npos) << err;
  // The text ends in '\r'. Searching from size() - 2 passes over that one and finds the one before
  // it, so the piece compared is the whole clearing: back to the start, 40 blanks, back again.
  EXPECT_EQ(err.substr(err.rfind('\r', err.size() - 2)), "\r" + std::string(40, ' ') + "\r") << "cleared at the end";
  EXPECT_EQ(h.out(), "axis 1: 96 parameters read, " + dir.file("B.CFG") + " written\n");

  // With --quiet there is no progress even on a terminal.
  ASSERT_EQ(h.run({"--backup", dir.file("B.CFG"), "--quiet"}, true), jobs::kDone);
  EXPECT_EQ(h.err(), "");
}

TEST(Backup, WithJsonGivesEveryValue) {
  JobHarness h;
  tune(h.drive(), 1);
  ScratchDir dir;
  ASSERT_EQ(h.run({"--backup", dir.file("B.CFG"), "--json"}), jobs::kDone) << h.err();
  const json r = json::parse(h.out());
  EXPECT_EQ(r["job"], "backup");
  EXPECT_EQ(r["ok"], true);
  EXPECT_EQ(r["exit_status"], 0);
  EXPECT_TRUE(r["error"].is_null());
  ASSERT_EQ(r["axes"].size(), 1u);
  const json& a = r["axes"][0];
  EXPECT_EQ(a["axis"], 1);
  EXPECT_EQ(a["file"], dir.file("B.CFG"));
  ASSERT_EQ(a["parameters"].size(), 96u);
  for (const json& p : a["parameters"]) EXPECT_EQ(p["value"], h.drive().param(1, p["param"])) << p;
  // With all 96 parameters in the list, the place in it is the parameter number.
  EXPECT_EQ(a["parameters"][5]["name"], "I2t motor");
  EXPECT_EQ(r["line"]["answers"], 96);
  EXPECT_TRUE(r["signal"].is_null());
  // 96 answers of 10 bytes, 10 bits each on the line, are 9600 bits: one second. The bound of 0.9
  // leaves some room.
  EXPECT_GT(r["seconds"].get<double>(), 0.9) << "96 answers take a second at 9600 bit/s";
}

// A file's name is the operator's bytes: one that is no UTF-8 is given in
// the report with its faulty bytes replaced, the job's outcome as it was.
TEST(Backup, WithJsonReportsAFileNameThatIsNoUtf8) {
  JobHarness h;
  ScratchDir dir;
  // The byte 0xFF occurs nowhere in UTF-8. The JSON library throws on such text when it writes it
  // in its default, strict way.
  const std::string name = dir.file("\xff.CFG");
  ASSERT_EQ(h.run({"--backup", name, "--json"}), jobs::kDone) << h.err();
  const json r = json::parse(h.out());
  EXPECT_EQ(r["exit_status"], 0);
  // These three bytes are U+FFFD in UTF-8. The report alone changes the name; the file on disk
  // keeps its own byte, as the last check shows.
  EXPECT_EQ(r["axes"][0]["file"], dir.file("\xef\xbf\xbd.CFG")) << "U+FFFD in its place";
  EXPECT_TRUE(dir.has("\xff.CFG"));
}

// The seconds are not the tick clock's 55 ms steps: here each byte the
// drive sends takes one millisecond, and the tick clock runs as ever.
TEST(Scan, JsonGivesItsSecondsToTheMillisecond) {
  JobHarness h;
  testsupport::HeldMicrosecondClock held;
  // Has to be set before run(), which measures the job with it.
  h.fine_clock = &held;
  h.sim().set_drive_output_filter([&held](uint8_t b) {
    // This clock moves by the drive's bytes: ten of them are 10000 microseconds, and the report
    // has to say 0.01, far below one step of the tick clock.
    held.us += 1000;
    return b;
  });
  ASSERT_EQ(h.run({"--scan", "--json"}), jobs::kDone) << h.err();
  EXPECT_DOUBLE_EQ(json::parse(h.out())["seconds"].get<double>(),
                   static_cast<double>(h.sim().sent_by_drive().size()) / 1000.0);
}

// ---- restore and diff -------------------------------------------------------------

// A set as F6 would write it, with some values changed from the drive's.
std::string changed_set(drivesim::Drive& drive, const std::string& path) {
  std::string text = f6_file(drive, 1, path, "changed");
  // ASSERT returns from the function it stands in, which must be void, so it can stand in this
  // lambda but not in changed_set itself. A pattern that is missing fails the test, and the text
  // goes on unchanged.
  auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // The patterns reach up to the ';' so that they match the whole value, not the beginning of a
  // longer one.
  replace(".P 5  300  ;", ".P 5  100  ;");
  replace(".P20  200  ;", ".P20  -77  ;");
  replace(".P64  512  ;", ".P64  999  ;");  // measured by the drive: never written
  return text;
}

TEST(Restore, WritesReadsBackAndStoresOnlyWhenAsked) {
  JobHarness h;
  ScratchDir dir;
  dir.put("S.CFG", changed_set(h.drive(), dir.file("f6")));
  ASSERT_EQ(h.run({"--restore", dir.file("S.CFG")}), jobs::kDone) << h.err();
  // The file holds more parameters than are written; the count is of those that went to the drive
  // and came back equal.
  EXPECT_EQ(h.out(), "axis 1: 67 parameters written and read back equal\n");
  EXPECT_EQ(h.drive().param(1, 5), 100);
  EXPECT_EQ(h.drive().param(1, 20), -77);
  // Without --store the new values are in force but not in the EEPROM.
  EXPECT_EQ(h.drive().eeprom_writes(1), 0u);
  // In an order the third byte is the letter and the fourth the parameter number plus 0x30, so 64
  // appears as 0x70.
  for (const std::string& f : frames_of(h.sim().sent_by_program()))
    EXPECT_FALSE(f[2] == 'W' && f[3] == 0x30 + 64) << "a measured parameter is never written";

  ASSERT_EQ(h.run({"--restore", dir.file("S.CFG"), "--store"}), jobs::kDone) << h.err();
  EXPECT_NE(h.out().find("store order sent"), std::string::npos) << h.out();
  EXPECT_EQ(h.drive().eeprom_writes(1), 1u);
  EXPECT_EQ(h.drive().eeprom(1)[5], 100);
}

// The drive answers parameter 5 with one more than it holds: a value it
// does not take.
void answer_5_otherwise(JobHarness& h) {
  // The filter is called long after this function has returned, so its state lives on the heap,
  // shared with the lambda. The pointers also let a lambda that is not mutable change it.
  auto pos = std::make_shared<size_t>(0);
  auto param = std::make_shared<int>(-1);
  h.sim().set_drive_output_filter([pos, param](uint8_t b) {
    // Counts the place within an answer of 10 bytes: the parameter stands at 3, the value's last
    // digit at 7, the checksum's last digit at 9. The count holds as long as the drive sends whole
    // answers only.
    const size_t at = (*pos)++ % 10;
    if (at == 3) *param = b - 0x30;
    if (*param == 5 && (at == 7 || at == 9)) return static_cast<uint8_t>(b ^ 1);  // '4' -> '5', checksum kept right
    return b;
  });
}

TEST(Restore, OfOneParameterSaysSo) {
  JobHarness h;
  ScratchDir dir;
  // A hand-written file: no padding, no remark and a bare line feed.
  dir.put("ONE.CFG", ".P5 100\n");
  ASSERT_EQ(h.run({"--restore", dir.file("ONE.CFG")}), jobs::kDone) << h.err();
  EXPECT_EQ(h.out(), "axis 1: 1 parameter written and read back equal\n");
}

// Stopped halfway, the drive holds some of the file's values and its own
// for the rest: the job says how many it had written.
struct HalfwayCase {
  const char* what;
  // Either the line or the signal ends the job, so one field decides which; the other way out is
  // put beyond reach in the test.
  int64_t hangup_after_us;  // 0: stopped by SIGINT instead
  int status;
  std::string says;  // standard error, before how far it got
};

void PrintTo(const HalfwayCase& c, std::ostream* os) { *os << c.what; }

class StoppedHalfway : public ::testing::TestWithParam<HalfwayCase> {};

TEST_P(StoppedHalfway, SaysHowManyParametersWereWritten) {
  const HalfwayCase& c = GetParam();
  drivesim::DriveOptions o;
  if (c.hangup_after_us) o.faults.hangup_after_us = c.hangup_after_us;
  JobHarness h(o);
  ScratchDir dir;
  dir.put("S.CFG", changed_set(h.drive(), dir.file("f6")));
  // About halfway: the restore wakes once a group of orders, some 25 times.
  testsupport::StopAfter stop(h.host(), c.hangup_after_us ? 1 << 30 : 12, SIGINT);
  // The stop is set after 12 wakes for the signal case. For the hang-up it is set to 1 << 30,
  // which the job does not come to, so the lost line is what ends it.
  EXPECT_EQ(h.run({"--restore", dir.file("S.CFG"), "--json"}, false, &stop), c.status) << h.err();
  const json r = json::parse(h.out());
  EXPECT_EQ(r["exit_status"], c.status);
  // The signal's number for a stopped job, null for a lost line.
  EXPECT_EQ(r["signal"], c.hangup_after_us ? json(nullptr) : json(SIGINT));
  ASSERT_EQ(r["axes"].size(), 1u) << r;
  // The exact number depends on how the orders were grouped, so it is taken from the report and
  // then looked for in the message: both have to tell the same.
  const int written = r["axes"][0]["written"].get<int>();
  // Neither 0 nor all 67, or the job was not stopped halfway.
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 67);
  const std::string said = c.says + " after " + std::to_string(written) + " of 67 parameters were written to axis 1";
  EXPECT_EQ(h.err(), "4700U: " + said + "\n");
  EXPECT_EQ(r["error"], said);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedHalfway,
    ::testing::Values(HalfwayCase{"by a signal", 0, jobs::kSignalBase + SIGINT, "stopped by SIGINT"},
                      HalfwayCase{"by a lost line", 400'000, jobs::kLineLost, "the simulated drive hung up"}));

TEST(Restore, OfAValueTheDriveDoesNotTakeReportsItAndStoresNothing) {
  JobHarness h;
  answer_5_otherwise(h);
  ScratchDir dir;
  // Two parameters, of which the drive takes one: parameter 6 must not appear among the
  // differences.
  dir.put("S.CFG", ".P5 100\n.P6 120\n");  // 100 = 0x0064: answered as 0x0065
  // One value that differs is enough to hold back the store order for the whole set, although
  // --store was given.
  EXPECT_EQ(h.run({"--restore", dir.file("S.CFG"), "--store"}), jobs::kValuesDiffer);
  EXPECT_EQ(h.out(), "  5  I2t motor                     file    100  drive    101\n");
  EXPECT_NE(h.err().find("nothing stored"), std::string::npos) << h.err();
  EXPECT_EQ(h.drive().eeprom_writes(1), 0u);
  int writes_of_5 = 0;
  for (const std::string& f : frames_of(h.sim().sent_by_program()))
    if (f[2] == 'W' && f[3] == '5') ++writes_of_5;
  // A value that reads back wrong is written again, up to this limit, before the job gives up on
  // it.
  EXPECT_EQ(writes_of_5, jobs::ParamExchange::kWrites);
}

TEST(Restore, OfAnotherAxisFileIsRefusedBeforeAnythingIsSent) {
  // Both axes would answer, so the refusal comes from the file and not from a silent axis.
  JobHarness h(drive_with_axes({1, 2}));
  ScratchDir dir;
  dir.put("S.CFG", f6_file(h.drive(), 1, dir.file("f6"), ""));
  EXPECT_EQ(h.run({"--restore", dir.file("S.CFG"), "--axis", "2"}), jobs::kFileError);
  // The file was made from axis 1 and carries that address. Written to axis 2 it would bring in
  // the address of another drive.
  EXPECT_NE(h.err().find("parameter 71 (axis address) is 1"), std::string::npos) << h.err();
  EXPECT_EQ(h.sim().sent_by_program(), "");
}

TEST(Diff, SaysSoForAnEqualSetAndListsEachDifferenceAndTheirCount) {
  JobHarness h;
  ScratchDir dir;
  dir.put("SAME.CFG", f6_file(h.drive(), 1, dir.file("SAME.CFG"), ""));
  EXPECT_EQ(h.run({"--diff", dir.file("SAME.CFG")}), jobs::kDone) << h.err();
  EXPECT_EQ(h.out(), "no difference on axis 1\n");

  dir.put("S.CFG", changed_set(h.drive(), dir.file("f6")));
  // Three values in the file were changed but two are listed: parameter 64 is measured by the
  // drive and is not compared.
  EXPECT_EQ(h.run({"--diff", dir.file("S.CFG")}), jobs::kValuesDiffer) << h.err();
  EXPECT_EQ(h.out(),
            "  5  I2t motor                     file    100  drive    300\n"
            " 20  P gain speed loop             file    -77  drive    200\n"
            "2 parameters differ on axis 1\n");
  EXPECT_EQ(h.drive().param(1, 5), 300) << "diff writes nothing";

  EXPECT_EQ(h.run({"--diff", dir.file("S.CFG"), "--json"}), jobs::kValuesDiffer);
  const json r = json::parse(h.out());
  EXPECT_EQ(r["exit_status"], 1);
  // A difference counts as not ok in the report, as it gives a status other than 0.
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["axes"][0]["differences"],
            json::parse(R"([{"param":5,"name":"I2t motor","file":100,"drive":300},)"
                        R"({"param":20,"name":"P gain speed loop","file":-77,"drive":200}])"));
  // What was left out of the comparison is named, 64 among it, so that "no difference" is not
  // taken for more than was looked at.
  EXPECT_EQ(r["axes"][0]["skipped"], json::parse("[52,64,65,66,67,68,69]"));
}

// ---- scan ---------------------------------------------------------------------------

TEST(Scan, ListsTheAxesThatAnswerWithTheirFirmware) {
  JobHarness h(drive_with_axes({2, 9, 15}));
  // The scan takes the version from parameter 73; another value on one axis shows that each is
  // asked for its own.
  h.drive().set_param(9, 73, 0x0480);
  EXPECT_EQ(h.run({"--scan"}), jobs::kDone) << h.err();
  EXPECT_EQ(h.out(),
            "axis 2: firmware version 0x0472\n"
            "axis 9: firmware version 0x0480\n"
            "axis 15: firmware version 0x0472\n");
  // As a signed 16-bit number this is -2134. It has to come out as four hex digits, without a
  // minus sign and without the FFFF that widening to 32 bits puts in front.
  h.drive().set_param(2, 73, static_cast<int16_t>(0xF7AA));
  EXPECT_EQ(h.run({"--scan", "--json"}), jobs::kDone) << h.err();
  EXPECT_EQ(json::parse(h.out())["axes"][0], json::parse(R"({"axis":2,"firmware_version":"0xF7AA"})"))
      << "the version as the text shows it";
}

TEST(Scan, WhereNothingAnswersSaysSo) {
  JobHarness h;
  // The drive still sends, but each of its bytes becomes 0xFF, so nothing readable arrives. Bytes
  // alone do not make an answer.
  h.sim().set_drive_output_filter([](uint8_t) { return uint8_t{0xFF}; });
  EXPECT_EQ(h.run({"--scan", "--json"}), jobs::kNoAnswer);
  EXPECT_NE(h.err().find("no axis answered"), std::string::npos) << h.err();
  const json r = json::parse(h.out());
  // An empty list, not null, so that a script can walk through it without asking first.
  EXPECT_EQ(r["axes"], json::array());
  EXPECT_EQ(r["error"], "no axis answered");
}

// ---- no answer ----------------------------------------------------------------------------

struct SilenceCase {
  const char* what;
  std::vector<int> axes;  // those that answer; none: nothing answers at all
  // A leading "@/" stands for the test's directory.
  std::vector<std::string> args;
  std::string err;  // all of standard error
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.what; }

class Silence : public ::testing::TestWithParam<SilenceCase> {};

// After the error, one line of what makes a drive seem silent, most often.
TEST_P(Silence, NamesTheUsualCausesInOneLine) {
  const SilenceCase& c = GetParam();
  // The simulated drive gets axis 1 even when nothing is to answer; the filter below then makes
  // its bytes unreadable.
  JobHarness h(drive_with_axes(c.axes.empty() ? std::vector<int>{1} : c.axes));
  if (c.axes.empty()) h.sim().set_drive_output_filter([](uint8_t) { return uint8_t{0xFF}; });
  ScratchDir dir;
  // The test's parameter is const, so the names are put in on a copy.
  std::vector<std::string> args = c.args;
  for (std::string& a : args)
    if (a.rfind("@/", 0) == 0) a = dir.file(a.substr(2));
  EXPECT_EQ(h.run(args), jobs::kNoAnswer);
  // Compared whole, so that the advice is one line and comes after the error.
  EXPECT_EQ(h.err(), c.err);
}

// The end that the three messages below have in common.
const std::string kStillInItsMonitor =
    "and whether the drive is still in its flash monitor (then TARN --monitor-version --boot starts its program)\n";

// The advice names --axis only where one axis was asked for. A scan or "all" goes through the
// addresses itself, so there the axis cannot be the mistake. The speed shown is the one in use,
// 19200 for the short form 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, Silence,
    ::testing::Values(
        SilenceCase{"a backup of an axis that does not answer",
                    {1},
                    {"--backup", "@/B.CFG", "--axis", "2"},
                    "4700U: axis 2: no answer\n4700U: check the speed (--baud, 9600 here), the axis (--axis, 2 here), " +
                        kStillInItsMonitor},
        SilenceCase{"a scan at 19200 bit/s where nothing answers",
                    {},
                    {"--scan", "--baud", "19"},
                    "4700U: no axis answered\n4700U: check the speed (--baud, 19200 here), " + kStillInItsMonitor},
        SilenceCase{"a backup of every axis where nothing answers",
                    {},
                    {"--backup", "@/B{axis}.CFG", "--axis", "all"},
                    "4700U: no axis answered\n4700U: check the speed (--baud, 9600 here), " + kStillInItsMonitor}));

// ---- a faulty line ---------------------------------------------------------------------

class FaultyLine : public ::testing::TestWithParam<uint64_t> {};

TEST_P(FaultyLine, StillGivesAnExactBackupAndRestore) {
  // Two axes share the noisy line, so an answer must also not be credited to the other axis.
  drivesim::DriveOptions o = drive_with_axes({1, 4});
  o.faults.corrupt_rate = 0.01;
  o.faults.drop_rate = 0.05;
  // The seed is the test's parameter, so a failure names the faults that brought it about and can
  // be run again.
  o.faults.seed = GetParam();
  JobHarness h(o);
  tune(h.drive(), 4);  // axis 1 keeps its factory values, which changed_set changes
  ScratchDir dir;
  ASSERT_EQ(h.run({"--backup", dir.file("{axis}.CFG"), "--axis", "1,4", "--baud", "38", "--json"}), jobs::kDone)
      << h.err();
  for (int a : {1, 4})
    EXPECT_EQ(dir.get(std::to_string(a) + ".CFG"), f6_file(h.drive(), a, dir.file("f6"), "")) << a;
  const json r = json::parse(h.out());
  // Without a repeated order the faults did not touch the job and the test would show nothing.
  EXPECT_GT(r["line"]["asked_again"].get<int>(), 0) << "the faults were there";

  dir.put("S.CFG", changed_set(h.drive(), dir.file("f6")));
  // No --baud here: the restore goes at the default speed, while the backup went at 38400.
  ASSERT_EQ(h.run({"--restore", dir.file("S.CFG"), "--store"}), jobs::kDone) << h.err();
  EXPECT_EQ(h.drive().eeprom(1)[5], 100);
  EXPECT_EQ(h.drive().eeprom(1)[20], -77);
  // The diff reads over the same faulty line, so it has to get past the noise itself to find the
  // sets equal.
  ASSERT_EQ(h.run({"--diff", dir.file("S.CFG")}), jobs::kDone) << h.out() << h.err();
}

INSTANTIATE_TEST_SUITE_P(Seeds, FaultyLine, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

// One answer with a bad checksum shows the line noisy; another is wrong in
// a way no check can see. Wherever the two come, the wrong value is read
// again and outvoted.
struct HiddenErrorCase {
  const char* what;
  int damaged;  // its first answer has a bad checksum
  int hidden;   // its first answer has another value, checksum right
};

void PrintTo(const HiddenErrorCase& c, std::ostream* os) { *os << c.what; }

class HiddenError : public ::testing::TestWithParam<HiddenErrorCase> {};

TEST_P(HiddenError, NeverReachesTheBackup) {
  JobHarness h;
  // The lambda holds the drive by reference, which is sound because `h` outlives the job; the case
  // is copied into it.
  const drivesim::Drive& drive = h.drive();
  const HiddenErrorCase c = GetParam();
  // The callback gets the parameter and how many answers it has had before, from 0. Returning
  // nothing leaves the drive's answer as it is.
  rewrite_answers(h, [&drive, c](int p, int nth) -> std::optional<Said> {
    // Only first answers are touched, so asking again gives the right value.
    if (nth > 0) return std::nullopt;
    // The right value, but with the last field set, which spoils the checksum.
    if (p == c.damaged) return Said{p, drive.param(1, p), true};
    // Changes the lowest bit: 300 would be told as 301, with a checksum that fits. Only a second
    // reading can show it.
    if (p == c.hidden) return Said{p, static_cast<int16_t>(drive.param(1, p) ^ 1)};
    return std::nullopt;
  });
  ScratchDir dir;
  ASSERT_EQ(h.run({"--backup", dir.file("B.CFG")}), jobs::kDone) << c.what << ": " << h.err();
  // The comparison file is written from the drive's own values, not from the answers on the line,
  // so the wrong value cannot be in both.
  EXPECT_EQ(dir.get("B.CFG"), f6_file(h.drive(), 1, dir.file("f6"), "")) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HiddenError,
    ::testing::Values(
        // Noise later in the job makes the values taken before it be read again.
        HiddenErrorCase{"hidden error before the noise", 90, 2},
        // Once the line is noisy one answer is not enough.
        HiddenErrorCase{"hidden error after the noise", 1, 50}));

// On a line with no other noise, two well-formed answers for one parameter
// that disagree: one of them is wrong.
struct DisagreementCase {
  const char* what;
  SayInstead say;
  int status;
  const char* says;  // on standard error, for a failure
};

void PrintTo(const DisagreementCase& c, std::ostream* os) { *os << c.what; }

class Disagreeing : public ::testing::TestWithParam<DisagreementCase> {};

// The answers are well formed, so here it is the disagreement itself, not noise, that has to make
// the job ask again.
TEST_P(Disagreeing, AnswersAreAskedAgainUntilTwoAgree) {
  JobHarness h;
  // A value unlike those the cases put in its place, 0x4321 and 0x1000 upwards.
  h.drive().set_param(1, 5, 0x1234);
  rewrite_answers(h, GetParam().say);
  ScratchDir dir;
  EXPECT_EQ(h.run({"--backup", dir.file("B.CFG"), "--json"}), GetParam().status) << GetParam().what << ": " << h.err();
  const json line = json::parse(h.out())["line"];
  EXPECT_EQ(line["noise_bytes"], 0) << GetParam().what << ": every answer is well formed";
  EXPECT_GT(line["disagreeing_answers"].get<int>(), 0) << GetParam().what;
  if (GetParam().status == jobs::kDone) {
    EXPECT_EQ(dir.get("B.CFG"), f6_file(h.drive(), 1, dir.file("f6"), "")) << GetParam().what;
  } else {
    EXPECT_NE(h.err().find(GetParam().says), std::string::npos) << GetParam().what << ": " << h.err();
    // The status is the one for no answer, but the advice for a silent drive would mislead here
    // and must be absent.
    EXPECT_EQ(h.err().find("check the speed"), std::string::npos) << "the drive did answer: " << h.err();
    EXPECT_TRUE(dir.entries().empty()) << GetParam().what;
  }
}

// In the first case the order for parameter 4 is answered for 5, so the wrong value is there
// before the right one. In the second the order for 6 brings it after. In the third the answers to
// 5 count up from 0x1000, so together with the stray 0x4321 no two are equal, and the message
// lists the first three.
INSTANTIATE_TEST_SUITE_P(
    Cases, Disagreeing,
    ::testing::Values(
        DisagreementCase{"a wrong answer for 5, then the right one",
                         [](int p, int nth) -> std::optional<Said> {
                           if (p == 4 && nth == 0) return Said{5, 0x4321};
                           return std::nullopt;
                         },
                         jobs::kDone, ""},
        DisagreementCase{"the right answer for 5, then a wrong one",
                         [](int p, int nth) -> std::optional<Said> {
                           if (p == 6 && nth == 0) return Said{5, 0x4321};
                           return std::nullopt;
                         },
                         jobs::kDone, ""},
        DisagreementCase{"answers for 5 that never agree",
                         [](int p, int nth) -> std::optional<Said> {
                           if (p == 4 && nth == 0) return Said{5, 0x4321};
                           if (p == 5) return Said{5, static_cast<int16_t>(0x1000 + nth)};
                           return std::nullopt;
                         },
                         jobs::kNoAnswer,
                         "axis 1: no two answers for parameter 5 agree after asking 6 times more: "
                         "0x4321, 0x1000, 0x1001"}));

TEST(FaultyLine, ThatIsLostEndsTheJobWithItsStatus) {
  drivesim::DriveOptions o;
  // 0.3 seconds, well inside the second or so that a backup takes at 9600 bit/s.
  o.faults.hangup_after_us = 300000;
  JobHarness h(o);
  ScratchDir dir;
  EXPECT_EQ(h.run({"--backup", dir.file("B.CFG")}), jobs::kLineLost);
  EXPECT_NE(h.err().find("hung up"), std::string::npos) << h.err();
  EXPECT_TRUE(dir.entries().empty());
}

// ---- bad usage, bad files, no port: nothing sent ------------------------------------------

struct Refusal {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the test's directory
  int status;
  const char* says;
};

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, SendsNothingAndSaysWhyOnStandardError) {
  JobHarness h;
  ScratchDir dir;
  dir.put("HIGH.CFG", ".P5 1\n.P100 3\n");
  dir.put("GOOD.CFG", ".P5 1\n");
  dir.put("twice.cfg", ".P5 1\n");
  dir.put("TWICE.CFG", ".P5 2\n");
  // Four files were written. On a file system that ignores letter case TWICE.CFG replaces
  // twice.cfg and three are left, so the cases about a name that two files have cannot be tried
  // there. The other cases still run.
  if (std::string(GetParam().says).find("Several files") != std::string::npos &&
      std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()) < 4)
    GTEST_SKIP() << "this file system takes twice.cfg and TWICE.CFG for one file";
  std::vector<std::string> args;
  for (std::string a : GetParam().args) {
    // Puts the directory in place of the first '@' of an argument: "@/B.CFG" becomes a path, and
    // "@" alone the directory itself.
    if (const size_t at = a.find('@'); at != std::string::npos) a.replace(at, 1, dir.path());
    args.push_back(a);
  }
  EXPECT_EQ(h.run(args), GetParam().status) << GetParam().what;
  EXPECT_EQ(h.out(), "") << GetParam().what;
  EXPECT_NE(h.err().find(GetParam().says), std::string::npos) << GetParam().what << ": " << h.err();
  EXPECT_EQ(h.err().rfind("4700U: ", 0), 0u) << h.err();
  EXPECT_EQ(h.err().find('\x1b'), std::string::npos) << "no raw escape byte reaches the terminal";
  // A refusal comes before the first byte: a mistake on the command line or in a file must not
  // leave a drive half changed.
  EXPECT_EQ(h.sim().sent_by_program(), "") << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"unknown option", {"--backup", "@/B.CFG", "--fast"}, jobs::kBadUsage, "unknown option '--fast'"},
        Refusal{"no job", {"--baud", "38"}, jobs::kBadUsage, "no job given"},
        Refusal{"missing file", {"--restore", "@/NONE.CFG"}, jobs::kFileError,
                "NONE.CFG: cannot open the file: No such file or directory"},
        // Every job names the reason, as the backup does for its file.
        Refusal{"diff of a name two files have", {"--diff", "@/Twice.Cfg"}, jobs::kFileError,
                "Twice.Cfg: cannot open the file: Several files have this name in different letter case"},
        Refusal{"restore of a name two files have", {"--restore", "@/Twice.Cfg"}, jobs::kFileError,
                "Twice.Cfg: cannot open the file: Several files have this name in different letter case"},
        Refusal{"parameter beyond 95", {"--diff", "@/HIGH.CFG"}, jobs::kFileError, "line 2: parameter 100"},
        Refusal{"backup into no directory", {"--backup", "@/no/such/dir/B.CFG"}, jobs::kFileError,
                "cannot write"},
        Refusal{"restore of a directory", {"--restore", "@"}, jobs::kFileError, "cannot open the file: "},
        // A name that would retitle the terminal is shown with its control bytes escaped.
        Refusal{"name with escape bytes", {"--diff", "@/q\x1b]0;X\a.cfg"}, jobs::kFileError,
                "q\\x1B]0;X\\x07.cfg: cannot open"}));

TEST(Refused, BadUsageWithJsonStillGivesAnObject) {
  // The error is about the arguments themselves, yet --json among them has to be honoured, so a
  // script can parse standard output in this case too.
  JobHarness h;
  EXPECT_EQ(h.run({"--scan", "--axis", "3", "--json"}), jobs::kBadUsage);
  const json r = json::parse(h.out());
  EXPECT_EQ(r["exit_status"], 2);
  EXPECT_EQ(r["error"], "--scan asks every axis: no --axis");
}

TEST(Refused, APortThatCannotBeOpenedHasItsOwnStatus) {
  JobHarness h;
  ScratchDir dir;
  testsupport::TestHost host;
  std::ostringstream out, err;
  // The environment is put together by hand and run_jobs called directly, so that the test can
  // supply an opener that fails.
  configurator::jobs::JobEnvironment env{
      [](const std::string& path, const platform::LineSettings&) {
        // No port and the reason in its place; the job has to pass that text on with its own
        // status.
        return platform::OpenResult{nullptr, path + ": device busy"};
      },
      host.clock, host, host, out, err, false};
  EXPECT_EQ(jobs::run_jobs({"--backup", dir.file("B.CFG"), "--device", "/dev/ttyUSB7"}, env), jobs::kPortError);
  EXPECT_NE(err.str().find("/dev/ttyUSB7: device busy"), std::string::npos) << err.str();
  EXPECT_TRUE(dir.entries().empty());
}

TEST(HelpAndVersion, PrintTheJobsTheCodesAndTheVersion) {
  JobHarness h;
  EXPECT_EQ(h.run({"--help"}), jobs::kDone);
  // Looks for single words and not for the whole text, so the help can be reworded without
  // touching the test.
  for (const char* piece : {"--backup", "--restore", "--diff", "--scan", "--json", "Exit status", "128+N", "/COM"})
    EXPECT_NE(h.out().find(piece), std::string::npos) << piece;
  EXPECT_EQ(h.run({"--version"}), jobs::kDone);
  // The std::string on the left is needed: two string literals cannot be joined with '+'.
  EXPECT_EQ(h.out(), std::string("4700U ") + KEP_VERSION + "\n");
}

}  // namespace
