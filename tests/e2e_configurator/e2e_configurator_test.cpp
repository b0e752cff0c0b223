// The real 4700U in a tmux session against drivesim: the screen after
// start-up with its colours, an edit online, the help screens, Esc giving
// the terminal back, and a device that does not exist.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "configurator/tables.h"
#include "drivesim/application.h"
#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

const std::string kProgram = CONFIGURATOR_PATH;
const std::string kDrivesim = DRIVESIM_PATH;

#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

// Colours as tmux reports them.
constexpr int kBlack = 0, kLightGrey = 7;

// The colours of a cell; a blank's foreground is not kept by tmux, so only
// the background counts there.
testing::AssertionResult coloured(const testsupport::ScreenCell& c, int fg, int bg) {
  if (c.bg != bg) return testing::AssertionFailure() << "background " << c.bg << ", not " << bg;
  if (c.ch != U' ' && c.fg != fg) return testing::AssertionFailure() << "foreground " << c.fg << ", not " << fg;
  return testing::AssertionSuccess();
}

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string page_line(int k, const char* name, int value) {
  char buf[100];
  std::snprintf(buf, sizeof buf, " %3u %s %6d    $%04X", static_cast<unsigned>(k), padded(name, 39).c_str(), value,
                static_cast<unsigned>(static_cast<uint16_t>(value)));
  return padded(buf, 80);
}

// A shell in the session runs the program and notes how it ended; the
// session's directory is private to the test.
class ConfiguratorE2E : public testsupport::ShellSessionTest {
 protected:
  ConfiguratorE2E() : ShellSessionTest("/tmp/e2e-4700u-") {}
  // `before` runs first in the session's shell (e.g. starting drivesim).
  TmuxSession& start(const std::string& args, const std::string& before = "", const std::string& after = "") {
    return start_shell(before + "stty -g > before; " + testsupport::shell_quote(kProgram) + " " + args +
                       "; st=$?; stty -g > after; echo $st > rc; " + after + "echo SHELL-DONE; sleep 30");
  }
  // drivesim on a link of the test's own, waited for before 4700U starts.
  TmuxSession& start_against_drivesim(const std::string& drivesim_args) {
    return start("/DEV=" + link(), start_drivesim(kDrivesim, drivesim_args), kStopDrivesim);
  }
  bool online(TmuxSession& t) {
    return t.wait_until([](const ScreenCapture& s) {
      return s.row_text(2).find("ONLINE    connected") != std::string::npos;
    });
  }
  configurator::Messages messages_;
  configurator::ParamTable names_;
};

TEST_F(ConfiguratorE2E, ScreenAfterStartUp) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(online(t)) << t.capture().text();
  const drivesim::ParamTable drive = drivesim::default_parameters(1);
  // Values arrive with the page cycle; wait for the last line of the page.
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return s.row_text(20) == page_line(15, names_.param_name[15], drive[15]); }))
      << t.capture().text();
  const ScreenCapture s = t.capture();

  EXPECT_EQ(s.row_text(1).substr(0, 79), messages_.msg_tit1);
  for (int col = 1; col <= 79; ++col) ASSERT_TRUE(coloured(s.cell(col, 1), kBlack, kLightGrey)) << col;
  EXPECT_EQ(s.row_text(2), padded(" Axe 1   ONLINE    connected", 80));
  for (int col = 2; col <= 30; ++col) EXPECT_TRUE(coloured(s.cell(col, 2), kLightGrey, kBlack)) << col;
  EXPECT_EQ(s.row_text(3), std::string(80, ' '));
  EXPECT_EQ(s.row_text(4), padded(std::string(35, ' ') + "Pg0", 80));

  std::string bar = page_line(0, names_.param_name[0], drive[0]);
  bar[0] = '>';
  bar[44] = '>';
  EXPECT_EQ(s.row_text(5), bar);
  EXPECT_TRUE(s.cell(1, 5).blink);
  EXPECT_TRUE(coloured(s.cell(1, 5), kBlack, kLightGrey));
  for (int col = 2; col <= 44; ++col) {
    EXPECT_TRUE(coloured(s.cell(col, 5), kBlack, kLightGrey)) << col;
    EXPECT_FALSE(s.cell(col, 5).blink) << col;
  }
  EXPECT_TRUE(s.cell(45, 5).blink);
  EXPECT_TRUE(coloured(s.cell(45, 5), kBlack, kLightGrey));
  for (int col = 46; col <= 60; ++col) EXPECT_TRUE(coloured(s.cell(col, 5), kLightGrey, kBlack)) << col;
  for (int k = 1; k < 16; ++k) {
    EXPECT_EQ(s.row_text(5 + k), page_line(k, names_.param_name[k], drive[k])) << k;
    for (int col = 1; col <= 60; ++col) EXPECT_TRUE(coloured(s.cell(col, 5 + k), kLightGrey, kBlack)) << k << " " << col;
  }
  EXPECT_EQ(s.row_text(25), padded(messages_.msg_tit25, 80));
  // The capture drops a line's trailing blanks, so column 80 (the blank that
  // clreol coloured) is not seen.
  for (int col = 1; col <= 79; ++col) ASSERT_TRUE(coloured(s.cell(col, 25), kBlack, kLightGrey)) << col;
}

TEST_F(ConfiguratorE2E, EditOnline) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(online(t)) << t.capture().text();
  t.send_keys({"Down", "Down", "Down"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(8).substr(0, 1) == ">"; }));
  t.send_literal("4");
  ASSERT_TRUE(t.wait_for_text("Type new value :")) << t.capture().text();
  t.send_literal("321");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).substr(0, 4) == "4321"; }));
  t.send_keys({"Enter"});
  // The value shown is the drive's read-back.
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(8).substr(45, 15) == "  4321    $10E1"; }))
      << t.capture().text();
  const ScreenCapture s = t.capture();
  EXPECT_EQ(s.row_text(23), std::string(80, ' '));
  EXPECT_EQ(s.row_text(24), std::string(80, ' '));
  // '+' online: the next value comes back from the drive as well.
  t.send_keys({"+"});
  EXPECT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(8).substr(45, 15) == "  4322    $10E2"; }))
      << t.capture().text();
}

TEST_F(ConfiguratorE2E, HelpScreens) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(online(t)) << t.capture().text();
  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("page 1")) << t.capture().text();
  ScreenCapture s = t.capture();
  EXPECT_EQ(s.row_text(5), padded(std::string(" ") + messages_.msg_hlp1, 80));
  EXPECT_EQ(s.row_text(6), padded(messages_.msg_hlp2, 80));
  EXPECT_EQ(s.row_text(17), padded(messages_.msg_hlp13, 80));
  EXPECT_EQ(s.row_text(18), std::string(80, ' '));
  EXPECT_EQ(s.row_text(1).substr(0, 79), messages_.msg_tit1) << "the frame stays";

  t.send_keys({"F1"});
  ASSERT_TRUE(t.wait_for_text("page 2")) << t.capture().text();
  s = t.capture();
  EXPECT_EQ(s.row_text(7), padded("     Select axis no 1 \u00e0 10", 81)) << "code page 437's a grave";
  EXPECT_EQ(s.row_text(16), padded(messages_.msg_hlp13, 80));

  t.send_keys({"x"});
  ASSERT_TRUE(t.wait_for_text("Pg0")) << t.capture().text();
  EXPECT_EQ(t.capture().row_text(5).substr(0, 24), ">  0 Pair of motorpoles ");
}

TEST_F(ConfiguratorE2E, EscGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(online(t)) << t.capture().text();
  EXPECT_EQ(t.query("#{alternate_on}"), "1");
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");
  EXPECT_FALSE(file("before").empty());
  EXPECT_EQ(file("before"), file("after"));
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
  EXPECT_EQ(t.query("#{cursor_flag}"), "1");
}

TEST_F(ConfiguratorE2E, DeviceThatDoesNotExistPrintsTheReasonAndExits1) {
  SKIP_WITHOUT_TMUX();
  const std::string missing = dir_ + "/no-such-device";
  TmuxSession& t = start("/DEV=" + missing);
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "1\n");
  const std::string text = t.capture().text();
  EXPECT_NE(text.find("Error on intializing the interrupt handlers"), std::string::npos) << text;
  EXPECT_NE(text.find(missing.substr(0, 60)), std::string::npos) << text;
  EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
  EXPECT_EQ(file("before"), file("after"));
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
}

TEST_F(ConfiguratorE2E, ScanMarksTheAxesOfTheLine) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t = start_against_drivesim("--axes 1,2,9");
  ASSERT_TRUE(online(t)) << t.capture().text() << file("drivesim.log");
  t.send_keys({"F4"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).size() >= 79 && s.row_text(24)[75] != ' '; }))
      << t.capture().text();
  const ScreenCapture s = t.capture();
  EXPECT_EQ(s.row_text(23), messages_.msg_scan);
  std::string marks = "    ";
  for (int k = 1; k <= 15; ++k) marks += (k == 1 || k == 2 || k == 9) ? messages_.msg_onmin : messages_.msg_offmin;
  EXPECT_EQ(s.row_text(24), padded(marks, 80));
  EXPECT_TRUE(coloured(s.cell(6, 24), 8, kLightGrey)) << "an axis that answered: dark grey on light grey";
  EXPECT_TRUE(coloured(s.cell(16, 24), kLightGrey, kBlack)) << "one that did not";
}

// F4 while the page cycle keeps the output buffer full: each axis's wait for
// its answer must begin with its order on the line, not behind the cycle's.
class ScanBehindTheCycle : public ConfiguratorE2E, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScanBehindTheCycle, AxisThatAnswersIsNeverMarkedOff) {
  SKIP_WITHOUT_TMUX();
  TmuxSession& t =
      start("/DEV=" + link() + " /BD" + GetParam(), start_drivesim(kDrivesim, "--axes 1,3"), kStopDrivesim);
  ASSERT_TRUE(online(t)) << t.capture().text() << file("drivesim.log");
  t.send_keys({"S-F3"});  // axis 3: its cycle's answers come in during the scan
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(2).substr(1, 5) == "Axe 3" && s.row_text(2).find("ONLINE    connected") != std::string::npos; }))
      << t.capture().text();
  constexpr int kScans = 12;
  int off = 0;
  for (int scan = 0; scan < kScans; ++scan) {
    // A prompt left with Esc empties rows 23 and 24; the cycle fills the buffer again at once.
    // Each key waits for the screen to take the one before: an Esc and an F4
    // that reach the program within its escape delay are one key, Alt-F4.
    t.send_keys({"5"});
    ASSERT_TRUE(t.wait_for_text("Type new value")) << t.capture().text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) {
      return s.row_text(23).find_first_not_of(' ') == std::string::npos && s.row_text(24).find_first_not_of(' ') == std::string::npos;
    })) << t.capture().text();
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * scan % 150));  // at another moment each time
    t.send_keys({"F4"});
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).size() >= 79 && s.row_text(24)[75] != ' '; }))
        << t.capture().text();
    const std::string row = t.capture().row_text(24);
    for (int k : {1, 3}) {
      const std::string mark = row.substr(static_cast<size_t>(4 + 5 * (k - 1)), 5);
      if (mark != messages_.msg_onmin) {
        ++off;
        std::printf("[ note     ] scan %d, axis %d: \"%s\"\n", scan, k, mark.c_str());
      }
    }
  }
  std::printf("[ figures  ] /BD%s: %d of %d marks of answering axes were \" off \"\n", GetParam(), off, 2 * kScans);
  // On real time a loaded machine may once hold drivesim past an axis's one
  // or two ticks; the fault this guards against marked 9 of 24 off at 9600.
  // ScanTest asserts "never" on the test host's own clock.
  EXPECT_LE(off, 1);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ScanBehindTheCycle, ::testing::Values("96", "19", "38"),
                         [](const auto& info) { return std::string("BD") + info.param; });

}  // namespace
