// Standard error as the jobs over several lines draw their rows on it: in
// place only on a terminal that moves its cursor, as wide as the terminal.
#include "platform/rows_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// TERM set for one test, and put back as it was.
class TermIs {
 public:
  explicit TermIs(const char* value) {
    if (const char* before = std::getenv("TERM")) before_ = before;
    ::setenv("TERM", value, 1);
  }
  ~TermIs() {
    if (before_)
      ::setenv("TERM", before_->c_str(), 1);
    else
      ::unsetenv("TERM");
  }

 private:
  std::optional<std::string> before_;
};

struct Pty {
  Pty() {
    winsize ws{};
    ws.ws_col = 132;
    ws.ws_row = 40;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  int master = -1, slave = -1;
};

TEST(RowsTerminal, ATerminalThatMovesItsCursorHasItsRowsInPlace) {
  const TermIs term("xterm-256color");
  const Pty pty;
  const platform::RowsTerminal rows(pty.slave);
  EXPECT_TRUE(rows.in_place());
  EXPECT_EQ(rows.columns(), 132);
}

TEST(RowsTerminal, ADumbTerminalOrAPipeHasRowsAsLines) {
  {
    const TermIs term("dumb");
    const Pty pty;
    EXPECT_FALSE(platform::RowsTerminal(pty.slave).in_place());
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const platform::RowsTerminal rows(fds[1]);
  EXPECT_FALSE(rows.in_place());
  EXPECT_EQ(rows.columns(), 80);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
