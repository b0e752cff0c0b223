// The whole configurator in one process against the simulated drive on an
// in-process line: the test host's clock moves only while the program sleeps,
// so every run is the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "drivesim/application.h"
#include "tests/support/sim_link.h"
#include "tests/configurator/expected_frames.h"
#include "tests/configurator/run_passes.h"
#include "tests/configurator/working_dir.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;
using key::kF2, key::kF4, key::kF8;

using namespace expected;

// One read order for each parameter in rising order, 10 bytes apiece: 96 parameters make the 960
// bytes that the tests cut out of the traffic.
std::string read_all(int axis) {
  std::string s;
  for (int p = 0; p < kBulkCount; ++p) s += data(axis, 'R', p, 0);
  return s;
}

// Runs the configurator pass by pass against a SimLink on the host's clock. The members are
// declared in the order they depend on each other, so the Configurator is destroyed first and the
// host, whose console and clock the others use, last.
class WholeProgramTest : public ::testing::Test {
 protected:
  // Each value tells its axis and its number: parameter 1 of axis 3 holds 3001. Only 0..95 are
  // filled, and live registers are left out, so tests that compare values have to skip those.
  void start(std::vector<int> axes = {1}) {
    drivesim::DriveOptions options;
    options.axes = std::move(axes);
    sim = std::make_unique<testsupport::SimLink>(host.clock, options);
    for (int axis : sim->drive().axes())
      for (int p = 0; p < kBulkCount; ++p)
        if (!drivesim::is_live_register(p)) sim->drive().set_param(axis, p, static_cast<int16_t>(axis * 1000 + p));
    // The hook looks up sim at each call instead of holding the object, so it follows a later
    // start(). It has to be set before start_up(), after which the passes rely on it to move
    // bytes.
    host.on_pump = [this] { return sim->pump(); };
    parts = std::make_unique<Parts>(host.console);
    cfg = std::make_unique<Configurator>(
        platform::Host{host.console, host, host.clock, host, host, sim->opener()}, Settings{}, *parts);
    ASSERT_TRUE(cfg->start_up());
  }

  bool run_until(const std::function<bool()>& done, int max_passes = 100000) {
    return run_passes_until(*cfg, done, max_passes);
  }
  // Until the next page cycle has begun and ended: every answer asked for is in.
  bool run_cycles(int n) {
    // Two waits for each cycle: a count already at 17 belongs to a cycle that is over, so the
    // count must first be seen below 17. The 17 are the 16 parameters of the page and one of the
    // background.
    for (int i = 0; i < n; ++i) {
      if (!run_until([&] { return s().mode == kOnline && s().act_paramcount < 17; })) return false;
      if (!run_until([&] { return s().mode == kOnline && s().act_paramcount == 17; })) return false;
    }
    return true;
  }
  // Both waits in run_cycles ask for kOnline, so the first read of all parameters has to be over
  // before a cycle counts.
  bool go_online() { return run_cycles(2); }
  // Keys are handled one per pass.
  bool press_and_handle(int code) {
    // True means only that the key was taken from the queue. An order it causes may still be on
    // its way, so tests that look at the drive run a cycle afterwards.
    host.press(code);
    return run_until([&] { return host.keys_left() == 0; });
  }
  bool type_and_handle(const std::vector<int>& codes) {
    for (int c : codes) host.press(c);
    return run_until([&] { return host.keys_left() == 0; });
  }
  // What the program put on the line after position `from`.
  std::string sent_since(size_t from) const { return sim->sent_by_program().substr(from); }
  const Configurator::State& s() const { return cfg->state(); }
  int16_t value(int p) { return cfg->params().param_value[p]; }
  // Parameter k of the page shown stands on row 5 + k, its value right-aligned in six columns from
  // column 46.
  std::string shown_value(int row) const { return host.text_at(46, row, 6); }

  testsupport::TestHost host;
  std::unique_ptr<testsupport::SimLink> sim;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<Configurator> cfg;
};

TEST_F(WholeProgramTest, StartUpReadsAllFromAxis1AndShowsPage0WithTheDrivesValues) {
  start();
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ");
  ASSERT_TRUE(go_online());
  EXPECT_EQ(sim->sent_by_program().substr(0, 960), read_all(1));
  for (int p = 0; p < kBulkCount; ++p) {
    if (drivesim::is_live_register(p)) continue;
    EXPECT_EQ(value(p), 1000 + p) << p;
  }
  for (int k = 0; k < 16; ++k) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%6d", 1000 + k);
    EXPECT_EQ(shown_value(5 + k), expected) << k;
  }
  // The hexadecimal column of parameter 0: 1000 is $03E8.
  EXPECT_EQ(host.text_at(56, 5, 5), "$03E8");
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ");
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ");
  EXPECT_EQ(host.text_at(1, 5, 1), ">");
}

TEST_F(WholeProgramTest, PageCycleReadsThePageShownAndTheBackground) {
  start();
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(key::kPgDn));
  // Waiting for the start of a cycle makes the bytes after `from` begin with the first order of
  // the page, so the comparison can be made from position 0.
  ASSERT_TRUE(run_until([&] { return s().act_paramcount == 0; }));
  const size_t from = sim->sent_by_program().size();
  const int16_t background = s().back_param;
  ASSERT_TRUE(run_cycles(2));
  std::string expected;
  for (int p = 16; p < 32; ++p) expected += data(1, 'R', p, 0);
  // The background read moves on by one parameter in each cycle, so the order that follows the 16
  // of the page is for the one after back_param as noted above.
  expected += data(1, 'R', background + 1, 0);
  EXPECT_EQ(sent_since(from).substr(0, expected.size()), expected);
}

TEST_F(WholeProgramTest, F8TwiceGoesOfflineThenReadsEverythingAgain) {
  start();
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(kF8));
  EXPECT_EQ(s().mode, kOffline);
  EXPECT_EQ(host.text_at(10, 2, 7), "OFFLINE");
  const size_t from = sim->sent_by_program().size();
  // Changed on the drive while the program is offline, so 4321 can reach the screen only through
  // the second reading of all parameters.
  sim->drive().set_param(1, 3, 4321);
  ASSERT_TRUE(press_and_handle(kF8));
  EXPECT_EQ(s().mode, kReadingAll);
  EXPECT_EQ(host.text_at(10, 2, 8), "wait... ");
  ASSERT_TRUE(run_until([&] { return s().mode == kOnline; }));
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ");
  ASSERT_TRUE(go_online());
  EXPECT_EQ(sent_since(from).substr(0, 960), read_all(1));
  EXPECT_EQ(value(3), 4321);
  EXPECT_EQ(shown_value(8), "  4321");
}

TEST_F(WholeProgramTest, OfflineAnswersAreEchoedOnRow23) {
  start();
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(kF8));
  // A read sent by hand as a special order; its answer arrives while the operator waits.
  ASSERT_TRUE(type_and_handle({key::kAltF1 + 9, '1', 'R', '5', key::kEnter}));
  // A key due later leaves the program idle until then. The clock moves meanwhile, which lets the
  // answer in.
  host.press('x', host.clock.now() + 5);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  // 1005 is 03ED in hexadecimal, so the echo carries these four digits after 1R5.
  EXPECT_EQ(host.text_at(1, 23, 12), " *1R5" + hex4(1005) + "*  ");
  EXPECT_EQ(value(5), 1005);
}

// Right after F8 the last online cycle's answers are still on their way; the
// values set offline meanwhile are the operator's, whatever arrives after.
TEST_F(WholeProgramTest, AnswersArrivingAfterF8LeaveTheValuesSetOfflineAlone) {
  struct Case {
    const char* how;
    std::vector<int> keys;  // after F8, with parameter 0 selected
    int16_t late_answer_of_2;  // what parameter 2 holds once the late answers are in
  };
  // In the first case Down selects parameter 1, 111 is typed and + makes it 112, while parameter 2
  // keeps the 1002 read online. In the second the file names only parameter 1, so loading clears
  // parameter 2, and a late answer must not bring 1002 back.
  const Case cases[] = {
      {"typed, then +", {key::kDown, '1', '1', '1', key::kEnter, '+'}, 1002},
      {"loaded from a file", {key::kF3, key::kEnter}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Made before start(), so that the program finds 4700.CFG by its bare name; each case gets a
    // directory of its own.
    WorkingDir dir;
    dir.put("4700.CFG", ".TITRE t\r\n.P 1 112\r\n");
    start();
    ASSERT_TRUE(go_online());
    // F8 is pressed in the middle of a cycle, with orders out whose answers have not all come in.
    ASSERT_TRUE(run_until([&] { return s().act_paramcount == 3; }));
    std::vector<int> keys{kF8};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    ASSERT_TRUE(type_and_handle(keys));
    ASSERT_EQ(s().mode, kOffline);
    ASSERT_EQ(value(1), 112);
    const size_t answers = sim->sent_by_drive().size();
    // Twenty keys due one tick apart keep the program waiting offline long enough for the late
    // answers to arrive.
    for (int i = 0; i < 20; ++i) host.press('x', host.clock.now() + i);
    ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
    // Without this check the test would also pass if no late answer had come at all, and would
    // prove nothing.
    ASSERT_GT(sim->sent_by_drive().size(), answers) << "no answer came after the value was set";
    EXPECT_EQ(value(1), 112);
    EXPECT_EQ(shown_value(6), "   112");
    EXPECT_EQ(value(2), c.late_answer_of_2);

    // Online again, the drive's values are read over them.
    ASSERT_TRUE(press_and_handle(kF8));
    ASSERT_TRUE(run_until([&] { return s().mode == kOnline; }));
    EXPECT_EQ(value(1), 1001);
  }
}

TEST_F(WholeProgramTest, F2OfflineSendsAllThenTheScopeParametersThenReadsAll) {
  start();
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(kF8));
  // Answers of the last online cycle may still arrive: let them.
  for (int i = 0; i < 20; ++i) host.press('x', host.clock.now() + i);
  ASSERT_TRUE(run_until([&] { return host.keys_left() == 0; }));
  // Two values changed offline, one of them on a scope parameter.
  ASSERT_TRUE(type_and_handle({'7', '7', key::kEnter}));  // parameter 0
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(press_and_handle(key::kDown));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(press_and_handle(key::kPgDn));  // parameter 32
  ASSERT_TRUE(press_and_handle(key::kPgDn));                                 // 48
  // PgUp from 48 lands on 47, the last parameter of the page before, which is one of the four
  // scope parameters 44..47.
  ASSERT_TRUE(press_and_handle(key::kPgUp));                                 // 47
  ASSERT_TRUE(type_and_handle({'5', key::kEnter}));
  EXPECT_EQ(value(0), 77);
  EXPECT_EQ(value(47), 5);
  EXPECT_EQ(value(44), 1044);

  // Copied before F2, because the zeroing and the reading of all parameters that follow change the
  // program's own table.
  std::vector<int16_t> held(cfg->params().param_value, cfg->params().param_value + kBulkCount);
  const size_t from = sim->sent_by_program().size();
  ASSERT_TRUE(press_and_handle(kF2));
  EXPECT_EQ(host.text_at(10, 2, 8), "wait... ");
  ASSERT_TRUE(run_until([&] { return s().mode == kReadingAll; }));
  ASSERT_TRUE(run_until([&] { return s().mode == kOnline; }));
  ASSERT_TRUE(go_online());
  EXPECT_EQ(host.text_at(10, 2, 7), "ONLINE ");

  std::string expected;
  for (int p = 0; p < kBulkCount; ++p) expected += data(1, 'W', p, held[p]);
  // Each zero written to a scope parameter is followed at once by a read of the same one, 10 and 6
  // bytes, so the four make 64 bytes between the bulk writes and the bulk reads.
  for (int p = 44; p <= 47; ++p) expected += data(1, 'W', p, 0) + short_order(1, "R" + pchar(p));
  expected += read_all(1);
  const std::string sent = sent_since(from);
  ASSERT_GE(sent.size(), expected.size());
  // The live registers were written with what the program held; compare the rest.
  for (size_t i = 0; i < kBulkCount * 10; i += 10) {
    // The parameter is the fourth byte, sent as 0x30 plus its number. Parameter 95 gives 0x8F,
    // which a signed char would turn negative, hence the cast.
    const int p = static_cast<uint8_t>(expected[i + 3]) - 0x30;
    if (drivesim::is_live_register(p)) continue;
    EXPECT_EQ(sent.substr(i, 10), expected.substr(i, 10)) << p;
  }
  // From byte 960 on, no order carries a value that a live register could have changed, so this
  // part is compared whole.
  EXPECT_EQ(sent.substr(960, expected.size() - 960), expected.substr(960));
  EXPECT_EQ(sim->drive().param(1, 0), 77);
  // The 5 typed for parameter 47 was sent among the 96 writes and then overwritten by the zeroing.
  EXPECT_EQ(sim->drive().param(1, 47), 0);
  EXPECT_EQ(sim->drive().param(1, 44), 0);
  EXPECT_EQ(value(44), 0);
  EXPECT_EQ(value(1), 1001);
}

TEST_F(WholeProgramTest, PlusOnlineBelow96WritesAndTheReadBackShowsIt) {
  start();
  ASSERT_TRUE(go_online());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(press_and_handle(key::kDown));  // parameter 5
  const size_t from = sim->sent_by_program().size();
  ASSERT_TRUE(press_and_handle('+'));
  ASSERT_TRUE(run_cycles(1));
  const std::string sent = sent_since(from);
  const std::string write = data(1, 'W', 5, 1006) + short_order(1, "R" + pchar(5));
  // The write may fall anywhere among the reads of the running cycle, so it is searched for, but
  // its read-back must follow it directly.
  EXPECT_NE(sent.find(write), std::string::npos);
  EXPECT_EQ(sim->drive().param(1, 5), 1006);
  EXPECT_EQ(value(5), 1006);
  EXPECT_EQ(shown_value(10), "  1006");
}

TEST_F(WholeProgramTest, PlusOnlineFrom96OnSendsNothing) {
  start();
  ASSERT_TRUE(go_online());
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(press_and_handle(key::kPgDn));  // parameter 96
  ASSERT_EQ(cfg->pages().param_select, 96);
  const size_t from = sim->sent_by_program().size();
  ASSERT_TRUE(press_and_handle('+'));
  // A full cycle passes before the check, so that a write, had there been one, would already be in
  // the traffic.
  ASSERT_TRUE(run_cycles(1));
  EXPECT_EQ(sent_since(from).find(std::string("\x02") + "1W"), std::string::npos);
  EXPECT_EQ(value(96), 0);
}

TEST_F(WholeProgramTest, TypedValueOnlineIsWrittenThenReadBack) {
  start();
  ASSERT_TRUE(go_online());
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(press_and_handle(key::kDown));  // parameter 7
  const size_t from = sim->sent_by_program().size();
  ASSERT_TRUE(type_and_handle({'1', '2', '3', '4', key::kEnter}));
  EXPECT_EQ(host.row(23), std::string(80, ' '));
  ASSERT_TRUE(run_cycles(1));
  const std::string sent = sent_since(from);
  // As with +, the write and its read-back have to stand side by side, while their place among the
  // page's reads is left open.
  EXPECT_NE(sent.find(data(1, 'W', 7, 1234) + short_order(1, "R" + pchar(7))), std::string::npos) << "W, then its R";
  EXPECT_EQ(sim->drive().param(1, 7), 1234);
  EXPECT_EQ(value(7), 1234);
  EXPECT_EQ(shown_value(12), "  1234");
}

TEST_F(WholeProgramTest, TypedValueAbove95GoesToTheDriveToo) {
  start();
  ASSERT_TRUE(go_online());
  // Up from parameter 0 wraps round to the last one, 207. A typed value is sent even there, unlike
  // +, which sends nothing from 96 on.
  ASSERT_TRUE(press_and_handle(key::kUp));  // parameter 207
  ASSERT_TRUE(type_and_handle({'9', key::kEnter}));
  ASSERT_TRUE(run_cycles(1));
  EXPECT_EQ(sim->drive().param(1, 207), 9);
  EXPECT_EQ(value(207), 9);
}

TEST_F(WholeProgramTest, IndicatorFollowsTheSelectedAxis) {
  start();
  ASSERT_TRUE(go_online());
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ");
  ASSERT_TRUE(press_and_handle(key::kCtrlF1 + 4));
  EXPECT_EQ(host.text_at(2, 2, 7), "Axe 15 ");
  // Two cycles, because the first one may have begun before the key and still carry answers of the
  // axis selected earlier.
  ASSERT_TRUE(run_cycles(2));
  EXPECT_EQ(host.text_at(20, 2, 11), "no connect ");
  ASSERT_TRUE(press_and_handle(key::kShiftF1));
  EXPECT_EQ(host.text_at(2, 2, 7), "Axe 1  ");
  ASSERT_TRUE(run_cycles(2));
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ");
}

TEST_F(WholeProgramTest, AxisThatDoesNotAnswerShowsNoConnect) {
  start({1, 3});
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(key::kShiftF1 + 1));  // axis 2: not on the line
  ASSERT_TRUE(run_cycles(2));
  EXPECT_EQ(host.text_at(20, 2, 11), "no connect ");
  ASSERT_TRUE(press_and_handle(key::kShiftF1 + 2));  // axis 3
  ASSERT_TRUE(run_cycles(2));
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ");
  // 3001 is axis 3's own value for parameter 1; 1001 would mean that the page still held axis 1's.
  EXPECT_EQ(value(1), 3001) << "the page now shows axis 3's values";
}

TEST_F(WholeProgramTest, F4MarksTheAxesTheDriveServes) {
  start({1, 4, 11, 15});
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(kF4));
  EXPECT_EQ(host.row(23), cfg->messages().msg_scan);
  for (int k = 1; k <= 15; ++k) {
    const bool served = k == 1 || k == 4 || k == 11 || k == 15;
    // Each axis has five columns on row 24: axis 1 starts at column 5, axis 4 at 20 and axis 15 at
    // 75.
    EXPECT_EQ(host.text_at(5 + 5 * (k - 1), 24, 5), served ? " on  " : " off ") << k;
  }
  // The scan goes through the axes in turn and every answer lands in parameter 16, so the value
  // left is that of axis 15: 15 * 1000 + 16.
  EXPECT_EQ(value(16), 15016) << "the last answering axis's parameter 16";
}

TEST_F(WholeProgramTest, OrdersOfTheKeysReachTheDrive) {
  start();
  // The set point (1050) within the maximal speed, or the drive trips on overspeed.
  sim->drive().set_param(1, drivesim::reg::kMaxSpeed, 3000);
  ASSERT_TRUE(go_online());
  ASSERT_TRUE(press_and_handle(key::kAltF1 + 4));  // motor on
  ASSERT_TRUE(run_cycles(1));
  EXPECT_TRUE(sim->drive().motor_enabled(1));
  ASSERT_TRUE(press_and_handle(key::kF1 + 4));  // motor off
  ASSERT_TRUE(run_cycles(1));
  EXPECT_FALSE(sim->drive().motor_enabled(1));
  // 1TE typed as a special order switches the motor on again, so the check after it cannot be met
  // by the earlier key.
  ASSERT_TRUE(type_and_handle({key::kAltF1 + 9, '1', 'T', 'E', key::kEnter}));  // special order
  ASSERT_TRUE(run_cycles(1));
  EXPECT_TRUE(sim->drive().motor_enabled(1));
  // The counter is compared with its value just before the key, so that stores made earlier do not
  // matter.
  const uint64_t stores = sim->drive().eeprom_writes(1);
  ASSERT_TRUE(press_and_handle(kF2));  // online: store
  ASSERT_TRUE(run_cycles(1));
  EXPECT_EQ(sim->drive().eeprom_writes(1), stores + 1);
}

TEST_F(WholeProgramTest, EscEndsTheProgram) {
  start();
  ASSERT_TRUE(go_online());
  host.press(key::kEsc);
  // The condition is never met, so the run cannot stop early on it.
  ASSERT_TRUE(run_until([] { return false; }, 1000) == false);
  cfg->finish();
  EXPECT_EQ(host.text_at(1, 24, 20), "Exiting program...  ");
  EXPECT_EQ(cfg->exit_status(), 0);
}

}  // namespace
}  // namespace configurator
