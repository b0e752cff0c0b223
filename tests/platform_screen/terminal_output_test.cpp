// What the Terminal writes for a changed field, on a pseudo-terminal of the
// test's own (xterm-256color, UTF-8): the field's characters and one cursor
// move, and an attribute sequence only where the terminal's attribute is
// not already the field's, also when it was left so by an earlier present.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "platform/posix/terminal.h"
#include "tests/platform_screen/terminal_pty_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::Console;
using platform::Terminal;
using platform::TerminalOptions;

// The pseudo-terminal and what the terminal wrote to it.
class TerminalOutputOnPty : public terminal_test::TerminalPtyFixture {};

// The control sequences (ESC [ ... final byte) in `out`, and what is left.
struct Written {
  int attribute_sequences = 0;  // SGR: ESC [ ... m
  int resets = 0;               // SGR with no parameter or 0: all attributes off
  int cursor_moves = 0;         // ESC [ ... H, G, C, D, d
  size_t other_bytes = 0;       // characters, and what is not a control sequence
};

Written parse(const std::string& out) {
  Written w;
  for (size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '(') {  // a character set chosen
      i += 3;
      continue;
    }
    if (out[i] != '\x1b' || i + 1 >= out.size() || out[i + 1] != '[') {
      ++w.other_bytes;
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
    const std::string params = out.substr(i + 2, j - i - 2);
    const char final = j < out.size() ? out[j] : 0;
    if (final == 'm') {
      ++w.attribute_sequences;
      if (params.empty() || params == "0" || params.rfind("0;", 0) == 0) ++w.resets;
    } else if (final == 'H' || final == 'G' || final == 'C' || final == 'D' || final == 'd') {
      ++w.cursor_moves;
    }
    i = j + 1;
  }
  return w;
}

// Two fields on row 21 as the status page has them: at columns 16 and 37,
// four hex digits and a blank each.
void field(Console& con, int col, uint8_t attr, const char* text) {
  con.textattr(attr);
  con.gotoxy(col, 21);
  con.cprintf("%s", text);
}

struct FieldCase {
  const char* name;
  std::function<void(Console&)> before;  // drawn and presented first: it leaves the terminal's attribute
  std::function<void(Console&)> change;  // the change whose output is looked at
  size_t characters;                     // characters the change makes differ
  int attribute_sequences;               // -1: some, but no reset
  int resets;
  int cursor_moves;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class FieldChange : public TerminalOutputOnPty, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldChange, CostsItsCharactersAndOneMove) {
  const FieldCase& c = GetParam();
  Terminal term(clock_, options());
  field(con_, 16, 0x07, "1A2B ");
  field(con_, 37, 0x1E, "2C3D ");
  output_of([&] { term.present(con_); });
  c.before(con_);
  output_of([&] { term.present(con_); });
  c.change(con_);
  const std::string out = output_of([&] { term.present(con_); });
  const Written w = parse(out);
  if (c.attribute_sequences < 0) {
    EXPECT_GE(w.attribute_sequences, 1) << testing::PrintToString(out);
  } else {
    EXPECT_EQ(w.attribute_sequences, c.attribute_sequences) << testing::PrintToString(out);
  }
  EXPECT_EQ(w.resets, c.resets) << testing::PrintToString(out);
  EXPECT_EQ(w.cursor_moves, c.cursor_moves) << testing::PrintToString(out);
  // Beside the changed characters at most what puts the cursor back behind
  // the field: a cell or two written again instead of a move.
  EXPECT_GE(w.other_bytes, c.characters) << testing::PrintToString(out);
  EXPECT_LE(w.other_bytes, c.characters + 3) << testing::PrintToString(out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FieldChange,
    ::testing::Values(
        // The terminal's attribute is the field's from the full draw.
        FieldCase{"SameAttribute", [](Console&) {}, [](Console& con) { field(con, 16, 0x07, "1B3C "); }, 3, 0, 0, 1},
        // Left yellow on blue by the present before: still right for a field of that colour.
        FieldCase{"SameAttributeAsTheLastPresentLeftIt", [](Console& con) { field(con, 37, 0x1E, "2C4E "); },
                  [](Console& con) { field(con, 37, 0x1E, "2D5F "); }, 3, 0, 0, 1},
        // Another colour: the colour is set, nothing is reset.
        FieldCase{"DifferentAttribute", [](Console&) {}, [](Console& con) { field(con, 37, 0x1E, "2D4E "); }, 3, -1, 0,
                  1},
        // Two changes a few cells apart: the cells between are written again, no second move.
        FieldCase{"AdjacentFields", [](Console&) {},
                  [](Console& con) {
                    field(con, 16, 0x07, "1B3C");
                    con.gotoxy(22, 21);
                    con.cprintf("xyz");
                  },
                  6, 0, 0, 1},
        // Blinking off can only be had by a reset: one, and only then.
        FieldCase{"AfterBlinking",
                  [](Console& con) {
                    con.textattr(0x87);
                    con.gotoxy(60, 10);
                    con.cprintf("!");
                  },
                  [](Console& con) { field(con, 16, 0x07, "1B3C "); }, 3, -1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The status page's three numbers changing together, pass after pass: each
// present costs the changed characters and a move per field, no attribute.
TEST_F(TerminalOutputOnPty, StatusFieldsKeepTheirAttributeFromPresentToPresent) {
  Terminal term(clock_, options());
  con_.textattr(0x07);
  output_of([&] { term.present(con_); });
  size_t written = 0, changed = 0;
  int attributes = 0;
  for (int pass = 1; pass <= 50; ++pass) {
    char turns[8], position[8], speed[8];
    std::snprintf(turns, sizeof turns, "%4X ", pass);
    std::snprintf(position, sizeof position, "%4X ", (pass * 0x1357) & 0xFFFF);
    std::snprintf(speed, sizeof speed, "%5d", 1000 + pass % 3);
    Console before = con_;
    field(con_, 16, 0x07, turns);
    field(con_, 37, 0x07, position);
    con_.gotoxy(15, 22);
    con_.cprintf("%s", speed);
    for (int r = 21; r <= 22; ++r)
      for (int c = 1; c <= Console::kCols; ++c) changed += !(before.cell(c, r) == con_.cell(c, r));
    const std::string out = output_of([&] { term.present(con_); });
    written += out.size();
    if (pass > 1) attributes += parse(out).attribute_sequences;
  }
  EXPECT_EQ(attributes, 0);
  // Three moves of at most 8 bytes a pass, and the characters.
  EXPECT_LE(written, changed + 50 * 3 * 8 + 2 * 50);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// A stop (kill -TSTP) gives the terminal back while the program stands;
// going on takes it again and draws the screen anew.
TEST(TerminalStop, GivesTheTerminalBackAndDrawsAnewOnGoingOn) {
  // The forked child runs on one thread, so there is nothing for the thread
  // sanitizer to see; and its runtime gives the forked child a thread of its
  // own, which the kernel may hand the stop to, where the runtime holds it
  // back for good (about one run in 40): the child never stops.
  if (kThreadSanitizer) GTEST_SKIP() << "a stop sent to a forked child may never reach its handler under TSan";
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(slave, TIOCSWINSZ, &ws);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A group of its own, whose parent (this test) is in another group of the
    // session: the kernel drops a stop sent to an orphaned group, and the
    // test's own group is orphaned when ctest was started in the background.
    setpgid(0, 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::MonotonicTickClock clock;
    TerminalOptions o;
    o.in_fd = slave;
    o.out_fd = slave;
    o.term = "xterm-256color";
    try {
      Terminal term(clock, o);
      Console con;
      con.cprintf("drawn here");
      term.watch(con);
      // Ended by the test's SIGTERM; the limit only keeps a broken test from
      // leaving it behind, and is far beyond a slow machine's start.
      const int32_t end = clock.now() + 300 * 18;
      while (platform::tick_after(end, clock.now())) term.wait(end);
    } catch (const platform::TerminationRequested&) {
      _exit(0);
    }
    _exit(1);
  }
  // Whatever the test's end, the drawing child goes with it.
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaped{pid};
  std::string out;
  auto read_until = [&](const std::string& what) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (out.find(what) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    return out.find(what) != std::string::npos;
  };
  EXPECT_TRUE(read_until("drawn here"));
  out.clear();
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(read_until("\x1b[?1049l")) << "the alternate screen left";
  termios t{};
  tcgetattr(slave, &t);
  EXPECT_TRUE(t.c_lflag & ICANON) << "the shell's settings back";
  out.clear();
  kill(pid, SIGCONT);
  EXPECT_TRUE(read_until("drawn here")) << "drawn anew: " << testing::PrintToString(out);
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos) << "the alternate screen taken again";
  tcgetattr(slave, &t);
  EXPECT_FALSE(t.c_lflag & ICANON);
  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  reaped.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
  close(slave);
}

}  // namespace
