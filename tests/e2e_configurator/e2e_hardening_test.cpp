// The real 4700U in tmux when things go wrong around it: the drive's line
// hangs up and comes back, SIGTERM and SIGHUP, a terminal resized while a
// prompt is open, names full of control and escape bytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/pty.h"
#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

const std::string kProgram = CONFIGURATOR_PATH;
const std::string kDrivesim = DRIVESIM_PATH;

// The program runs as the shell's foreground job under its own pid, which a
// second shell notes before it becomes the program; the outer shell notes
// how it ended (tmux may not report a dead pane's status under load).
class HardeningE2E : public testsupport::ShellSessionTest {
 protected:
  HardeningE2E() : ShellSessionTest("/tmp/e2e-4700u-hard-") {}
  TmuxSession& start(const std::string& args, const std::string& before = "", const std::string& after = "") {
    return start_shell(before + "stty -g > before; sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                       testsupport::shell_quote(kProgram) + " " + args + "; st=$?; stty -g > after; echo $st > rc; " +
                       after + "echo SHELL-DONE; sleep 30");
  }
  TmuxSession& start_against_drivesim(const std::string& drivesim_args) {
    return start("/DEV=" + link(), start_drivesim(kDrivesim, drivesim_args), kStopDrivesim);
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  pid_t program_pid() const { return static_cast<pid_t>(std::atol(file("pid").c_str())); }
  static bool row_has(const ScreenCapture& s, int row, const std::string& text) {
    return s.row_text(row).find(text) != std::string::npos;
  }
  // CPU time the program has used so far, in clock ticks (a figure only).
  long cpu_ticks() const {
    std::ifstream in("/proc/" + std::to_string(program_pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
      if (i == 14) utime = std::atol(f.c_str());
      if (i == 15) stime = std::atol(f.c_str());
    }
    return utime + stime;
  }
};

TEST_F(HardeningE2E, LineThatHangsUpAndComesBackIsOpenedAgain) {
  TmuxSession& t = start_against_drivesim("--hangup-after 2 --hangup-for 2");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "ONLINE    connected  "); }))
      << t.capture().text() << file("drivesim.log");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "no connect "); }, 10s))
      << t.capture().text() << file("drivesim.log");
  const long cpu_at_loss = cpu_ticks();
  const ScreenCapture lost = t.capture();
  EXPECT_TRUE(row_has(lost, 24, "hung up")) << lost.text();
  EXPECT_TRUE(row_has(lost, 24, link())) << "names the device: " << lost.text();
  // Keys still answer while the line is away.
  t.send_keys({"PageDown"});
  ASSERT_TRUE(t.wait_for_text("Pg1", 5s)) << t.capture().text();
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "ONLINE    connected  "); }, 15s))
      << t.capture().text() << file("drivesim.log");
  std::printf("[ figures  ] CPU used from the loss to the line's return: %ld clock ticks\n",
              cpu_ticks() - cpu_at_loss);
  EXPECT_EQ(t.capture().row_text(24), std::string(80, ' ')) << "the report of the loss is gone";
  EXPECT_NE(file("drivesim.log").find("hung up"), std::string::npos) << file("drivesim.log");
  // The page cycle reads the drive again: an edit online goes through.
  t.send_literal("77");
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(5).substr(45, 6) == "    77"; }, 10s))
      << t.capture().text();
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");
}

// A line of the test's own: the slave end is what 4700U opens.
class SignalEnd : public HardeningE2E, public ::testing::WithParamInterface<int> {};

TEST_P(SignalEnd, GivesTheTerminalBackAndLetsTheLineGo) {
  platform::PseudoTerminal line;
  // Settings nobody would choose, to see them restored when the port is let go.
  termios marked{};
  ASSERT_EQ(tcgetattr(line.master_fd(), &marked), 0);
  cfsetispeed(&marked, B1200);
  cfsetospeed(&marked, B1200);
  marked.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(line.master_fd(), TCSANOW, &marked), 0);

  TmuxSession& t = start("/DEV=" + line.slave_path());
  // The start-up read orders arrive: the program has the line open.
  std::string received;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (received.find("\x02" "1R") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{line.master_fd(), POLLIN, 0};
    poll(&p, 1, 100);
    char buf[256];
    const ssize_t n = read(line.master_fd(), buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(received.find("\x02" "1R"), std::string::npos) << t.capture().text();
  termios open_settings{};
  ASSERT_EQ(tcgetattr(line.master_fd(), &open_settings), 0);
  EXPECT_EQ(cfgetospeed(&open_settings), static_cast<speed_t>(B9600));
  EXPECT_EQ(open_settings.c_lflag & ICANON, 0u) << "raw while open";
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "ONLINE "); })) << t.capture().text();
  EXPECT_EQ(t.query("#{alternate_on}"), "1");

  ASSERT_GT(program_pid(), 0);
  ASSERT_EQ(kill(program_pid(), GetParam()), 0);
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), std::to_string(128 + GetParam()) + "\n");
  EXPECT_EQ(file("before"), file("after")) << "the terminal's settings are back";
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
  EXPECT_EQ(t.query("#{cursor_flag}"), "1");

  // The port was closed in order, DTR and RTS dropped in the same step: a
  // program that died without closing it would have left it raw at 9600.
  termios after{};
  ASSERT_EQ(tcgetattr(line.master_fd(), &after), 0);
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B1200));
  EXPECT_NE(after.c_lflag & ICANON, 0u);
  pollfd p{line.master_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_NE(p.revents & POLLHUP, 0) << "no one holds the line any more";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP"); });

TEST_F(HardeningE2E, ResizeDuringAPromptKeepsItsText) {
  put("RESIZE.CFG", ".TITRE resized\r\n\r\n.P 0  4242  ; Pair of motorpoles\r\n");
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "ONLINE    connected  "); }))
      << t.capture().text();
  t.send_keys({"F8"});
  ASSERT_TRUE(t.wait_for_text("OFFLINE")) << t.capture().text();
  t.send_keys({"F3"});
  ASSERT_TRUE(t.wait_for_text("Read configuration's file :")) << t.capture().text();
  t.send_literal("RESIZE.CFG");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).substr(0, 10) == "RESIZE.CFG"; }))
      << t.capture().text();

  t.resize(60, 20);
  ASSERT_TRUE(t.wait_for_text("needs a terminal of 80 x 25")) << t.capture().text();
  t.resize(40, 10);
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.rows() == 10; })) << t.capture().text();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).substr(0, 10) == "RESIZE.CFG"; }))
      << t.capture().text();
  const ScreenCapture back = t.capture();
  EXPECT_EQ(back.row_text(23).substr(0, 27), "Read configuration's file :");
  EXPECT_EQ(back.row_text(2).substr(9, 7), "OFFLINE");
  EXPECT_FALSE(back.contains("needs a terminal"));

  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(5).substr(45, 6) == "  4242"; }))
      << "the prompt's text was used: " << t.capture().text();
  EXPECT_EQ(t.capture().row_text(24), std::string(80, ' '));
}

TEST_F(HardeningE2E, ControlAndEscapeBytesOfAMessageFileReachTheTerminalAsGlyphs) {
  // A bell, a backspace, a CR alone, a sequence that would clear the screen
  // and one that would retitle the terminal.
  put("ctrl.msg", ".P1 Bell\aBS\bCR\rClear\x1b[2JTitle\x1b]2;pwned\a.\r\n");
  TmuxSession& t = start("/MSGIN=ctrl.msg /SIM");
  ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return row_has(s, 2, "ONLINE    connected  "); }))
      << t.capture().text();
  const ScreenCapture s = t.capture();
  // Code page 437's glyphs: bell U+2022, backspace U+25D8, CR U+266A, escape U+2190.
  EXPECT_TRUE(row_has(s, 6, "   1  Bell\u2022BS\u25D8CR\u266AClear\u2190[2JTitle\u2190]2;pwned\u2022.   ")) << s.text();
  EXPECT_EQ(s.cell(45, 6).ch, U' ');
  EXPECT_EQ(s.cell(56, 6).ch, U'$') << "the value still stands in its columns: " << s.row_text(6);
  EXPECT_TRUE(row_has(s, 25, "F1=HELP F2=SAVE")) << "nothing was cleared";
  EXPECT_TRUE(row_has(s, 1, "K E P  4700U")) << s.text();
  EXPECT_NE(t.query("#{pane_title}"), "pwned");
}

// The goodbye after a device that cannot be opened goes to the restored
// terminal: the escape sequence in the path shows as text, it does not
// retitle the window.
TEST_F(HardeningE2E, DevicePathWithEscapeBytesIsShownNotObeyedOnTheWayOut) {
  TmuxSession& t = start(testsupport::shell_quote("/DEV=" + dir_ + "/no\x1b]0;pwned\aline"));
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "1\n");
  const std::string text = t.capture().text();
  EXPECT_NE(text.find("Error on intializing the interrupt handlers"), std::string::npos) << text;
  EXPECT_NE(text.find("no\\x1B]0;pwned\\x07line: No such file or directory"), std::string::npos) << text;
  EXPECT_NE(t.query("#{pane_title}"), "pwned");
}

}  // namespace
