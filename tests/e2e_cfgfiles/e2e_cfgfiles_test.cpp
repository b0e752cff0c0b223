// 4700U in a tmux session against the drivesim program: a parameter set
// saved offline with F6 is loaded online with F3, sent to the drive and read
// back, and stored in its EEPROM; the status page follows the running motor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

const std::string kProgram = CONFIGURATOR_PATH;
const std::string kDrivesim = DRIVESIM_PATH;

class CfgFilesE2E : public testsupport::ShellSessionTest {
 protected:
  CfgFilesE2E() : ShellSessionTest("/tmp/e2e-cfgfiles-") {}
  // drivesim on a link in the test's directory, then 4700U on it; the shell
  // notes 4700U's exit status in "rc" and has drivesim ended before it says
  // it is done.
  TmuxSession& start(const std::string& drivesim_args = "") {
    return start_shell(start_drivesim(kDrivesim, "--eeprom eeprom.txt " + drivesim_args) +
                       "trap 'kill $DRIVESIM' EXIT; " + testsupport::shell_quote(kProgram) + " /DEV=" + link() +
                       "; echo $? > rc; " + kStopDrivesim + "echo SHELL-DONE; sleep 30");
  }
  static bool row_has(const ScreenCapture& s, int row, const std::string& text) {
    return s.row_text(row).find(text) != std::string::npos;
  }
  bool wait_row(int row, const std::string& text, std::chrono::milliseconds timeout = 20s) {
    return session_->wait_until([&](const ScreenCapture& s) { return row_has(s, row, text); }, timeout);
  }
  // The value column of the page line of parameter k (page 0).
  static std::string value_on_page(const ScreenCapture& s, int k) { return s.row_text(5 + k).substr(45, 6); }
  bool wait_value(int k, int value) {
    char want[8];
    std::snprintf(want, sizeof want, "%6d", value);
    return session_->wait_until([&](const ScreenCapture& s) { return value_on_page(s, k) == want; }, 20s);
  }
};

TEST_F(CfgFilesE2E, SavedOfflineLoadedOnlineSentAndHeldByTheDrive) {
  TmuxSession& t = start();
  ASSERT_TRUE(wait_row(2, "ONLINE    connected")) << t.capture().text();

  // Offline: two values typed in, then the set saved under a title.
  t.send_keys({"F8"});
  ASSERT_TRUE(wait_row(2, "OFFLINE")) << t.capture().text();
  t.send_keys({"Down"});
  t.send_literal("111");
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_value(1, 111)) << t.capture().text();
  t.send_keys({"Down", "Down", "Down", "Down"});
  t.send_literal("222");
  t.send_bytes("-");  // the editor's minus key puts the sign in front
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_value(5, -222)) << t.capture().text();

  t.send_keys({"F6"});
  ASSERT_TRUE(wait_row(23, "Write configuration's file :")) << t.capture().text();
  ASSERT_TRUE(wait_row(24, "4700.CFG"));
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_row(23, "Titel of the configuration's file :")) << t.capture().text();
  t.send_literal("Machine 3");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return !row_has(s, 23, "Titel"); }));
  const std::string saved = file("4700.CFG");
  EXPECT_EQ(saved.substr(0, 20), ".TITRE Machine 3\r\n\r\n");
  EXPECT_NE(saved.find("\r\n.P 1  111  ; Resolver shift angle"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\n.P 5  -222  ; I2t motor" + std::string(30, ' ') + "\r\n"), std::string::npos);

  // Online again: the drive's own values replace the typed ones.
  t.send_keys({"F8"});
  ASSERT_TRUE(wait_row(2, "ONLINE    connected")) << t.capture().text();
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return value_on_page(s, 5) != "  -222"; }, 20s));

  // F3 online: the file is sent (mode 2, "wait... "), then read back (mode 4).
  t.send_keys({"F3"});
  ASSERT_TRUE(wait_row(23, "Read configuration's file :")) << t.capture().text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(wait_row(2, "wait... ")) << t.capture().text();
  ASSERT_TRUE(wait_row(2, "ONLINE ")) << t.capture().text();
  ASSERT_TRUE(wait_value(5, -222)) << t.capture().text();
  ASSERT_TRUE(wait_value(1, 111)) << t.capture().text();

  // F2 online stores the drive's parameters in its EEPROM: what it holds.
  t.send_keys({"F2"});
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture&) { return file("eeprom.txt").find("\n1 5 -222\n") != std::string::npos; }, 10s))
      << file("eeprom.txt").substr(0, 200);
  const std::string eeprom = file("eeprom.txt");
  EXPECT_NE(eeprom.find("\n1 1 111\n"), std::string::npos);
  EXPECT_NE(eeprom.find("\n1 11 0\n"), std::string::npos) << "blank names are not saved, so they load as 0";

  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");
}

TEST_F(CfgFilesE2E, StatusPageFollowsTheMotor) {
  TmuxSession& t = start();
  ASSERT_TRUE(wait_row(2, "ONLINE    connected")) << t.capture().text();
  t.send_keys({"F7"});
  ASSERT_TRUE(wait_row(3, "S T A T U S")) << t.capture().text();
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(22).substr(0, 19) == "Speed   RPM       0"; }))
      << t.capture().text();
  EXPECT_EQ(t.capture().row_text(20).substr(36, 3), "OFF") << "enable bit before the motor runs";

  t.send_keys({"M-F5"});  // motor on
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(20).substr(36, 3) == " ON"; }, 10s))
      << t.capture().text();
  std::string first_speed;
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) {
    first_speed = s.row_text(22).substr(14, 5);
    return first_speed != "    0";
  }, 10s));
  // Turns and resolver position move while the motor runs.
  const std::string turns_and_position = t.capture().row_text(21).substr(15, 25);
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return s.row_text(21).substr(15, 25) != turns_and_position; },
                           10s))
      << t.capture().text();

  t.send_keys({"F5"});  // motor off
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(20).substr(36, 3) == "OFF"; }, 10s));
  t.send_keys({"F7"});
  ASSERT_TRUE(wait_row(4, "Pg0")) << t.capture().text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE"));
  EXPECT_EQ(file("rc"), "0\n");
}

}  // namespace
