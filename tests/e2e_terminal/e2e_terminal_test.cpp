// 4700U and TARN on real terminals (tmux): both work at 80 x 24, a smaller
// terminal gets the size notice and no key but Esc acts under it, a terminal
// type that cannot address the cursor is refused before the line is touched,
// an unknown one is replaced, and the last screen stays after a normal end
// (and only then).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/pty.h"
#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

struct Program {
  const char* name;
  std::string path;
  std::string running;     // on the screen once it runs on the simulated drive
  std::vector<std::string> quit;  // the tmux keys that end it
  std::string order;       // the frame of the key `order_key` to axis 1
  std::string order_key;   // a tmux key that sends `order`
};

const Program k4700U{"4700U", CONFIGURATOR_PATH, "ONLINE    connected", {"Escape"}, "\x02" "1TE\x03", "M-F5"};
const Program kTarn{"TARN", TARN_PATH, "TARN> ", {"Q"}, "\x02" "1V \x03", "v"};

std::string program_name(const testing::TestParamInfo<Program>& info) { return info.param.name; }
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Everything a program writes to a line of the test's own, read as it comes
// (so that the program's writes never wait on a full pseudo-terminal).
class LineTap {
 public:
  LineTap() : reader_([this] { read(); }) {}
  ~LineTap() {
    stop_ = true;
    reader_.join();
  }
  const std::string& path() const { return pty_.slave_path(); }
  int master() const { return pty_.master_fd(); }
  std::string received() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  // The line at 1200 bit/s, a speed neither program sets: while it stays so,
  // no program has set the line up.
  void mark_unset() {
    termios t{};
    ASSERT_EQ(tcgetattr(pty_.master_fd(), &t), 0);
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    ASSERT_EQ(tcsetattr(pty_.master_fd(), TCSANOW, &t), 0);
  }
  bool still_unset() const {
    termios t{};
    return tcgetattr(pty_.master_fd(), &t) == 0 && cfgetospeed(&t) == static_cast<speed_t>(B1200);
  }

 private:
  void read() {
    while (!stop_) {
      pollfd p{pty_.master_fd(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[512];
      const ssize_t n = ::read(pty_.master_fd(), buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      bytes_.append(buf, static_cast<size_t>(n));
    }
  }
  platform::PseudoTerminal pty_;
  std::mutex mutex_;
  std::string bytes_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// The shell runs the program with its standard error in "err" and then
// writes nothing more to the pane, so that the capture after the end shows
// exactly what the program left there.
class TerminalE2E : public testsupport::ShellSessionTest, public testing::WithParamInterface<Program> {
 protected:
  TerminalE2E() : ShellSessionTest("/tmp/e2e-terminal-") {}

  // `then` is shell text run once the program has ended, before "rc" is written.
  TmuxSession& start(const std::string& args, int cols = 80, int rows = 25, const std::string& term = "",
                     const std::string& then = "") {
    const Program& p = GetParam();
    TmuxSession::Options o;
    o.cols = cols;
    o.rows = rows;
    o.working_dir = dir_;
    o.history = 100;
    std::error_code gone;
    std::filesystem::remove(dir_ + "/rc", gone);
    const std::string script = "stty -g > before; " + (term.empty() ? "" : "TERM=" + testsupport::shell_quote(term) + " ") +
                               "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " + testsupport::shell_quote(p.path) + " " +
                               args + " 2> err; st=$?; " + then + "stty -g > after; echo $st > rc; sleep 30";
    session_ = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", script}, o);
    return *session_;
  }
  // The program's exit status once the shell has written it down, or "".
  std::string ended() { return exit_status_written(); }
  void quit() { session_->send_keys(GetParam().quit); }
};

// Rows without their trailing blanks, as a terminal's normal screen keeps them.
std::string trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// ---- sizes -------------------------------------------------------------------

class Sizes : public TerminalE2E {};

// The default size of most terminals: the program runs instead of the
// notice, and what the operator works with is in sight (TARN's banner and a
// command's answer; 4700U's page and its edit line on row 24).
TEST_P(Sizes, EightyByTwentyFourIsUsed) {
  const Program& p = GetParam();
  TmuxSession& t = start("/SIM", 80, 24);
  ASSERT_TRUE(t.wait_for_text(p.running)) << t.capture().text();
  EXPECT_FALSE(t.capture().contains("needs a terminal"));
  if (p.name == std::string("TARN")) {
    t.send_literal("V");
    ASSERT_TRUE(t.wait_for_text("V : Monitor version")) << t.capture().text();
    EXPECT_TRUE(t.capture().contains("K E P  4 7 0 0"));
  } else {
    EXPECT_TRUE(t.capture().contains("Pg0"));
    t.send_keys({"Down", "5"});
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24).substr(0, 1) == "5"; }))
        << "the edit line, row 24, is in sight: " << t.capture().text();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(24) == std::string(80, ' '); }))
        << t.capture().text();
  }
  quit();
  EXPECT_EQ(ended(), "0");
}

class KeysUnderTheNotice : public TerminalE2E {};

// At 80 x 23 the notice is up: the order key, and keys that would open a
// prompt or start a transfer, never reach the program. The key that ends it
// does (Esc, TARN's Q), so that the operator can leave; by then everything
// the program sent is on the line, and its last screen shows what it did.
TEST_P(KeysUnderTheNotice, ActOnlyOnceTheScreenIsInSight) {
  const Program& p = GetParam();
  const bool tarn = p.name == std::string("TARN");
  LineTap line;
  TmuxSession& t = start("/DEV=" + line.path(), 80, 23);
  ASSERT_TRUE(t.wait_for_text("needs a terminal of 80 x 25")) << t.capture().text();
  EXPECT_TRUE(t.capture().contains("This one is 80 x 23")) << t.capture().text();
  EXPECT_TRUE(t.capture().contains("resize -s 25 80")) << t.capture().text();
  EXPECT_TRUE(t.capture().contains(tarn ? "except Q, which ends TARN." : "except Esc.")) << t.capture().text();
  t.send_keys({p.order_key, "F2", "F3", "+", "5"});
  if (tarn) {
    t.send_keys({"Escape"});  // no command of TARN's: dropped too
    std::this_thread::sleep_for(100ms);  // a lone Esc, not Alt with the next key
  }
  quit();
  ASSERT_EQ(ended(), "0") << t.capture().text() << file("err");
  EXPECT_EQ(line.received().find(p.order), std::string::npos) << testing::PrintToString(line.received());
  if (tarn) {
    EXPECT_FALSE(t.capture().contains("Invalid command")) << t.capture().text();
    EXPECT_TRUE(t.capture().contains("TARN> Q :            > Exit TARN.")) << t.capture().text();
  } else {
    EXPECT_NE(line.received().find("\x02" "1R"), std::string::npos) << "the program ran on the line";
    EXPECT_FALSE(t.capture().contains("Type new value")) << t.capture().text();
  }
}

// The same keys on a screen in sight act at once: the test sees their order.
TEST_P(KeysUnderTheNotice, TheOrderKeyInSightSendsItsOrder) {
  const Program& p = GetParam();
  LineTap line;
  TmuxSession& t = start("/DEV=" + line.path(), 80, 24);
  ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) { return s.contains(p.name == std::string("TARN") ? "TARN> " : "Pg0"); }))
      << t.capture().text();
  t.send_keys({p.order_key});
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (line.received().find(p.order) == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(line.received().find(p.order), std::string::npos) << testing::PrintToString(line.received());
  quit();
  EXPECT_EQ(ended(), "0") << t.capture().text();
}

// Keys behind the notice leave nothing behind them: a Ctrl-F there (alone,
// or with the A of Alt) does not make the first key after the resize a
// function key. In 4700U the 5 opens the value prompt instead of sending
// motor off (F5) or on (Alt-F5); in TARN the V asks for the version instead
// of being taken as the end of a Ctrl-F.
TEST_P(KeysUnderTheNotice, LeaveNoTraceOnTheKeysAfterTheResize) {
  const Program& p = GetParam();
  const bool tarn = p.name == std::string("TARN");
  LineTap line;
  TmuxSession& t = start("/DEV=" + line.path(), 80, 20);
  const std::vector<std::vector<std::string>> behind = {{"C-f"}, {"C-f", "A"}};
  size_t orders = 0;
  for (const auto& keys : behind) {
    SCOPED_TRACE(testing::PrintToString(keys));
    ASSERT_TRUE(t.wait_for_text("This one is 80 x 20")) << t.capture().text();
    t.send_keys(keys);
    // A size change behind the keys, shown once they are read: they meet the notice.
    t.resize(80, 21);
    ASSERT_TRUE(t.wait_for_text("This one is 80 x 21")) << t.capture().text();
    t.resize(80, 25);
    ASSERT_TRUE(t.wait_for_text(tarn ? "TARN> " : "Pg0")) << t.capture().text();
    if (tarn) {
      t.send_literal("v");
      ++orders;
      const auto until = std::chrono::steady_clock::now() + 10s;
      auto sent = [&] {
        const std::string r = line.received();
        size_t n = 0;
        for (size_t at = r.find(p.order); at != std::string::npos; at = r.find(p.order, at + 1)) ++n;
        return n;
      };
      while (sent() < orders && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
      ASSERT_EQ(sent(), orders) << "V asks for the version: " << testing::PrintToString(line.received());
      ASSERT_TRUE(t.wait_until([&](const ScreenCapture& s) {
        size_t echoes = 0;
        int last = 0;
        for (int r = 8; r <= s.rows(); ++r) {
          if (s.row_text(r).rfind("TARN> V :", 0) == 0) ++echoes;
          if (!trimmed(s.row_text(r)).empty()) last = r;
        }
        return echoes == orders && trimmed(s.row_text(last)) == "TARN>";
      })) << "the command has ended: " << t.capture().text();
    } else {
      t.send_literal("5");
      ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(23).rfind("Type new value", 0) == 0; }))
          << t.capture().text() << testing::PrintToString(line.received());
      t.send_keys({"Escape"});
      ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(23) == std::string(80, ' '); }))
          << t.capture().text();
    }
    t.resize(80, 20);
  }
  EXPECT_EQ(line.received().find("\x02" "1TD"), std::string::npos) << "no motor off";
  EXPECT_EQ(line.received().find("\x02" "1TE"), std::string::npos) << "no motor on";
  quit();
  EXPECT_EQ(ended(), "0") << t.capture().text() << file("err");
}

// ---- standard output -----------------------------------------------------------

class Output : public TerminalE2E {};

// Standard output into a file (or a pipe) would put the screen there and
// leave the keys acting on a blank terminal: refused with the reason and
// status 1 before the line is opened, as an input that is not the terminal is.
TEST_P(Output, RedirectedIsRefusedBeforeTheLineIsOpened) {
  const Program& p = GetParam();
  LineTap line;
  line.mark_unset();
  TmuxSession& t = start("/DEV=" + line.path() + " > out", 80, 25);
  ASSERT_EQ(ended(), "1") << t.capture().text();
  EXPECT_EQ(file("err"), std::string(p.name) + ": standard output is not a terminal\n");
  EXPECT_EQ(file("out"), "");
  EXPECT_EQ(line.received(), "");
  EXPECT_TRUE(line.still_unset()) << "the line was never set up";
  EXPECT_EQ(file("before"), file("after"));
}

// ---- terminal types ------------------------------------------------------------

class Types : public TerminalE2E {};

// "dumb" (an editor's shell buffer, a serial console) cannot place the
// cursor: refused with the reason and status 1 before the line is opened.
TEST_P(Types, ACursorlessTerminalIsRefusedBeforeTheLineIsOpened) {
  LineTap line;
  line.mark_unset();
  TmuxSession& t = start("/DEV=" + line.path(), 80, 25, "dumb");
  ASSERT_EQ(ended(), "1") << t.capture().text();
  EXPECT_NE(file("err").find(std::string(GetParam().name) + ": terminal type \"dumb\" cannot move the cursor or clear the screen"),
            std::string::npos)
      << file("err");
  EXPECT_EQ(line.received(), "");
  EXPECT_TRUE(line.still_unset()) << "the line was never set up";
  EXPECT_EQ(file("before"), file("after"));
}

// A type this system has no description of (a newer terminal's own): drawn
// as xterm-256color, said once on standard error.
TEST_P(Types, AnUnknownTerminalTypeIsReplacedAndSaidOnce) {
  const Program& p = GetParam();
  TmuxSession& t = start("/SIM", 80, 25, "kep-new-terminal");
  ASSERT_TRUE(t.wait_for_text(p.running)) << t.capture().text() << file("err");
  quit();
  ASSERT_EQ(ended(), "0");
  EXPECT_EQ(file("err"), std::string(p.name) + ": terminal type \"kep-new-terminal\" is unknown here; using xterm-256color\n");
}

// ---- leaving -----------------------------------------------------------------

class Leaving : public TerminalE2E {};

// Whether a cell left behind looks as it did while the program ran: the
// same colours and attributes, but steady.
bool looks_as_it_did(const testsupport::ScreenCell& left, const testsupport::ScreenCell& seen) {
  return left.ch == seen.ch && left.fg == seen.fg && left.bg == seen.bg && left.bold == seen.bold &&
         left.reverse == seen.reverse && left.invisible == seen.invisible && !left.blink;
}

// Row `row` of `left` against row `row_seen` of `seen` from column `from`
// on: "" when every cell looks as it did, else the first that does not.
std::string row_difference(const ScreenCapture& left, int row, const ScreenCapture& seen, int row_seen, int from = 1) {
  for (int c = from; c <= seen.cols(); ++c)
    if (!looks_as_it_did(left.cell(c, row), seen.cell(c, row_seen)))
      return "column " + std::to_string(c) + " of \"" + left.row_text(row) + "\" against \"" + seen.row_text(row_seen) + "\"";
  return "";
}

struct Size {
  int cols, rows;
};

// The last screen stays in the terminal as it was seen, every cell in its
// colours (steady: nothing blinks once the program has gone), with the
// terminal's history above its screen counted in: the rows the screen had
// in sight, then 4700U's exit message right under its row 24 (over the key
// line where that was in sight, alone where it never was), or TARN's exit
// message after the echo of "Q"; then the shell, plain, on the row under it.
// On 80 x 24 the terminal scrolls two rows into its history for the message
// and the shell's row, on 80 x 25 one row (as the PC scrolled its title
// away), on a taller one none.
TEST_P(Leaving, TheLastScreenStaysAfterANormalEnd) {
  const Program& p = GetParam();
  for (const Size size : {Size{80, 24}, Size{80, 25}, Size{100, 30}}) {
    SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
    TmuxSession& t = start("/SIM", size.cols, size.rows, "", "printf plain; ");
    ASSERT_TRUE(t.wait_for_text(p.running)) << t.capture().text();
    if (p.name == std::string("TARN")) {
      t.send_literal("X");
      ASSERT_TRUE(t.wait_for_text("X :         > Invalid command!")) << t.capture().text();
    } else {
      // The page's values are in from the drive; the screen stays as it is.
      ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.row_text(8).find("1000    $03E8") != std::string::npos; }))
          << t.capture().text();
    }
    const ScreenCapture before = t.capture();
    quit();
    ASSERT_EQ(ended(), "0") << t.capture().text();
    ASSERT_TRUE(t.wait_until([](const ScreenCapture& s) { return s.contains("plain"); }, 5s)) << t.capture().text();
    const ScreenCapture after = t.capture_with_history();
    EXPECT_EQ(t.query("#{alternate_on}"), "0");
    EXPECT_EQ(file("before"), file("after"));
    int message = 0;  // the row of the exit message, counted from the top of the history
    if (p.name == std::string("TARN")) {
      for (int r = 8; r <= before.rows(); ++r)
        if (trimmed(before.row_text(r)) == "TARN>") message = r;
      ASSERT_GT(message, 0) << before.text();
      EXPECT_EQ(trimmed(after.row_text(message)), "TARN> Q :            > Exit TARN.") << after.text();
      EXPECT_TRUE(looks_as_it_did(after.cell(1, message), before.cell(1, message)));
    } else {
      // Only the rows that were in sight: rows 1 to 24, or 1 to 25.
      ASSERT_TRUE(before.contains("Pg0"));
      message = 25;
      EXPECT_EQ(after.row_text(message).substr(0, 20), "Exiting program...  ") << after.text();
      for (int c = 1; c <= 20; ++c) EXPECT_EQ(after.cell(c, message).bg, 0) << "in the attribute found at start, column " << c;
      if (size.rows >= 25)
        EXPECT_EQ(row_difference(after, message, before, 25, 21), "") << "over the key line";
      else
        EXPECT_EQ(trimmed(after.row_text(message)), "Exiting program...") << "the key line, never in sight, stays out of it";
    }
    for (int r = 1; r < message; ++r) EXPECT_EQ(row_difference(after, r, before, r), "") << "row " << r;
    EXPECT_EQ(after.row_text(message + 1).substr(0, 6), "plain ") << after.text();
    for (int c = 1; c <= 5; ++c) {
      const testsupport::ScreenCell& shell = after.cell(c, message + 1);
      EXPECT_TRUE(looks_as_it_did(shell, testsupport::ScreenCell{shell.ch})) << "the shell's text is plain, column " << c;
    }
    const int history = after.rows() - size.rows;
    EXPECT_EQ(history, std::max(0, message + 1 - size.rows)) << "the history holds what the screen had no room for";
    EXPECT_EQ(t.query("#{cursor_x},#{cursor_y}"), "5," + std::to_string(message - history)) << "the shell goes on below";
  }
}

// Ended by a signal: the alternate screen goes, and nothing of the program
// is left on the normal one.
TEST_P(Leaving, NothingStaysAfterASignal) {
  const Program& p = GetParam();
  TmuxSession& t = start("/SIM");
  ASSERT_TRUE(t.wait_for_text(p.running)) << t.capture().text();
  const pid_t pid = static_cast<pid_t>(std::atol(file("pid").c_str()));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(ended(), std::to_string(128 + SIGTERM));
  EXPECT_EQ(t.query("#{alternate_on}"), "0");
  EXPECT_FALSE(t.capture().contains(p.running)) << t.capture().text();
  EXPECT_EQ(file("before"), file("after"));
}

INSTANTIATE_TEST_SUITE_P(Programs, Sizes, testing::Values(k4700U, kTarn), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, KeysUnderTheNotice, testing::Values(k4700U, kTarn), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, Output, testing::Values(k4700U, kTarn), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, Types, testing::Values(k4700U, kTarn), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, Leaving, testing::Values(k4700U, kTarn), program_name);

}  // namespace
