// The Terminal on a pseudo-terminal of the test's own: what it writes, what it
// reads, how it sleeps, and that it gives the terminal back.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/line_service.h"
#include "tests/platform_screen/terminal_pty_fixture.h"

namespace {

using namespace std::chrono_literals;
using platform::Console;
using platform::Terminal;
using platform::TerminalOptions;
namespace key = platform::key;

// A serial line as the terminal's wait sees it: a pipe whose far end the
// test writes; each service takes what came and counts it as news.
class PipeLine : public platform::ServicedLine {
 public:
  // The pipe is made before attach(), so watched() already has a real descriptor when the service
  // first asks for it. Both ends are non-blocking. `lines` is kept by reference and used again in
  // the destructor, so it must outlive this object: the tests declare it first.
  explicit PipeLine(platform::LineService& lines) : lines_(lines) {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "pipe";
    lines_.attach(*this);
  }
  ~PipeLine() override {
    // Detached before the descriptors are closed, so that the service never polls a closed number
    // or one opened since for something else.
    lines_.detach(*this);
    close(fds_[0]);
    close(fds_[1]);
  }
  void far_end_writes() { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }
  pollfd watched() const override { return {fds_[0], POLLIN, 0}; }
  std::optional<Time> next_due() const override { return due; }
  // A true result is the news that ends a wait. A due burst is reported first and returns without
  // reading; a byte that came with it stays in the pipe, and the next poll reports it again. A
  // call with neither a due burst nor POLLIN returns false, and the wait may sleep on.
  bool service(short revents) override {
    ++services;
    // A burst still ahead is left in place. One whose time has come is cleared, so it counts as
    // news once and next_due() no longer names a moment in the past.
    if (due && *due <= std::chrono::steady_clock::now()) {
      due.reset();
      return true;  // a burst handed on: room in the program's buffer
    }
    char buf[16];
    // The read takes up to 16 bytes and is skipped without POLLIN. An empty pipe gives -1, which
    // is not news.
    return (revents & POLLIN) && ::read(fds_[0], buf, sizeof buf) > 0;
  }
  std::optional<Time> due;  // the transmitter's next burst
  unsigned services = 0;

 private:
  platform::LineService& lines_;
  int fds_[2] = {-1, -1};
};

class TerminalOnPty : public terminal_test::TerminalPtyFixture {
 protected:
  // The pseudo-terminal, cooked as a shell leaves it.
  void SetUp() override {
    // The base opens slave_ and starts the reader. A failed ASSERT there returns from the base's
    // SetUp alone, so the check below keeps this one from going on with a bad descriptor.
    TerminalPtyFixture::SetUp();
    if (HasFatalFailure()) return;
    termios t{};
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // The other three flag words are set outright; this one is only added to, which keeps the rest
    // of the line's control settings as the system gave them.
    t.c_cflag |= CS8 | CREAD;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    // Read back rather than copied from `t`, since tcsetattr succeeds even if it could carry out
    // only part of the request. Later comparisons are against what the system really holds.
    ASSERT_EQ(tcgetattr(slave_, &cooked_), 0);
  }

  // Compares field by field: the four flag words and the control characters. The line speeds are
  // not looked at, and comparing the structs as raw memory could trip over padding.
  bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
  }

  termios current() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  termios cooked_{};
};

// Counts without overlap, going on behind each hit: "\x07\x07" holds "\x07" twice. `what` must not
// be empty, or the search would never move on.
size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(TerminalOnPty, WritesNothingWhenNothingChanged) {
  Terminal term(clock_, options());
  con_.cprintf("hello");
  const std::string first = output_of([&] { term.present(con_); });
  EXPECT_NE(first.find("hello"), std::string::npos);
  EXPECT_EQ(output_of([&] { term.present(con_); }), "");
  // Changes that leave every cell and the cursor as they were.
  con_.gotoxy(1, 1);
  con_.cprintf("hello");
  // Five letters from column 1 leave the cursor in column 6, where the first present had it. Any
  // other place would cost a cursor move and make the output non-empty.
  con_.gotoxy(6, 1);
  EXPECT_EQ(output_of([&] { term.present(con_); }), "");
}

TEST_F(TerminalOnPty, WritesAChangedCellOnce) {
  Terminal term(clock_, options());
  // The first present paints the whole screen. Its output is taken and dropped here, so that the
  // next output_of() holds the change alone.
  output_of([&] { term.present(con_); });
  con_.put_cell(40, 10, platform::Cell{'Z', 0x1E});
  const std::string out = output_of([&] { term.present(con_); });
  EXPECT_EQ(occurrences(out, "Z"), 1u);
  // A move, two colours and the letter come to about 19 bytes, as in
  // "\x1b[10;40H\x1b[93m\x1b[44mZ", and the cursor then goes back. A repaint would write 2000
  // cells.
  EXPECT_LT(out.size(), 64u) << "only the changed cell, not a repaint";
}

TEST_F(TerminalOnPty, ControlCodesAreShownAsTheirGlyphs) {
  Terminal term(clock_, options());
  output_of([&] { term.present(con_); });
  // put_cell() stores these codes as cells, whereas cprintf() would act on some of them, such as
  // 0x07. As raw bytes, 0x9B and 0x85 are control codes of the eight-bit set, so they matter as
  // much as ESC.
  const uint8_t codes[] = {0x07, 0x08, 0x0A, 0x0D, 0x1B, 0x7F, 0x9B, 0x85, 0xB3};
  for (int i = 0; i < static_cast<int>(sizeof codes); ++i) con_.put_cell(10 + i, 5, platform::Cell{codes[i], 0x07});
  const std::string out = output_of([&] { term.present(con_); });
  // The expected glyph comes from the same cp437 table the program uses: this checks that the
  // glyph is sent, not that the table is right.
  for (uint8_t c : codes) {
    std::string glyph;
    platform::cp437::append_utf8(glyph, platform::cp437::to_unicode(c));
    EXPECT_NE(out.find(glyph), std::string::npos) << "code " << int(c);
  }
  // ESC cannot be ruled out in this way, because the painter's own sequences begin with it.
  EXPECT_EQ(out.find('\x07'), std::string::npos) << "no bell byte";
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
}

TEST_F(TerminalOnPty, WithoutUtf8NoEightBitByteIsWritten) {
  // Replaces the fixture's C.UTF-8 and has to come before the Terminal is constructed. TearDown
  // unsets the variable again.
  setenv("LC_ALL", "C", 1);
  Terminal term(clock_, options());
  // Lays the 256 codes out in rows of 80: code 79 lands at (80, 1), code 80 at (1, 2) and code 255
  // at (16, 4).
  for (int c = 0; c < 256; ++c) con_.put_cell(1 + c % 80, 1 + c / 80, platform::Cell{static_cast<uint8_t>(c), 0x07});
  const std::string out = output_of([&] { term.present(con_); });
  // The cast is needed where char is signed: there byte 0x80 is -128 and would never compare as
  // 0x80 or more.
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; }));
  EXPECT_EQ(out.find('\x07'), std::string::npos);
}

TEST_F(TerminalOnPty, BellSoundsOncePerPresent) {
  Terminal term(clock_, options());
  output_of([&] { term.present(con_); });
  con_.cprintf("\a\a");
  // Two bells asked for before one present give one byte, and that present uses up the request:
  // the second one, with no new bell, writes none.
  EXPECT_EQ(occurrences(output_of([&] { term.present(con_); }), "\x07"), 1u);
  EXPECT_EQ(occurrences(output_of([&] { term.present(con_); }), "\x07"), 0u);
}

TEST_F(TerminalOnPty, GivesTheTerminalSettingsBack) {
  std::string all;
  {
    // The inner block ends the Terminal's life before the settings are compared, while the
    // fixture's pseudo-terminal stays open.
    Terminal term(clock_, options());
    all = output_of([&] { term.present(con_); });
    EXPECT_FALSE(current().c_lflag & ICANON) << "raw while in use";
    EXPECT_FALSE(current().c_lflag & ECHO);
    EXPECT_FALSE(current().c_lflag & ISIG);
    EXPECT_FALSE(current().c_iflag & (ICRNL | IXON | ISTRIP));
  }
  // An empty action collects what has been written since the last marker, which here is the
  // destructor's output.
  all += output_of([] {});
  EXPECT_TRUE(same_settings(current(), cooked_));
  // The prefix without its last letter matches both the sequence that switches the mode on and the
  // one that switches it off.
  EXPECT_EQ(all.find("\x1b[?1034"), std::string::npos) << "the terminal's own Alt key setting is left alone";
}

TEST_F(TerminalOnPty, KeysAreDecodedAndPeekLeavesThemWaiting) {
  Terminal term(clock_, options());
  // One key sequence and a plain letter in a single write: the decoder must stop at the '~' and
  // keep the 'x' as a key of its own. The modifier 3 makes F5 into Alt-F5, which is 0x6C00 as a
  // BIOS value and kAltF1 + 4 from getkey().
  type("\e[15;3~x");
  term.wait(std::nullopt);
  EXPECT_EQ(term.peek(), 0x6C00);
  EXPECT_EQ(term.peek(), 0x6C00);
  EXPECT_EQ(platform::getkey(term), platform::key::kAltF1 + 4);
  EXPECT_EQ(platform::getkey(term), 'x');
  EXPECT_EQ(term.peek(), 0);
}

// Peeks right after one that found nothing skip their look at the keyboard;
// a key that comes then must still end the next wait and be seen.
TEST_F(TerminalOnPty, AKeyAfterAQuietPeekEndsTheNextWait) {
  Terminal term(clock_, options());
  // This empty peek is what starts the skipping, so it has to come before the key is typed.
  EXPECT_EQ(term.peek(), 0);
  type("x");
  term.wait(std::nullopt);  // only a key (or a signal) can end it
  EXPECT_EQ(platform::getkey(term), 'x');
}

TEST_F(TerminalOnPty, PeekingWithoutWaitingSeesAKeyInTheEnd) {
  Terminal term(clock_, options());
  EXPECT_EQ(term.peek(), 0);
  type("y");
  // A peek may still answer 0 after the key has come, so the loop asks again, for five seconds at
  // most. The ASSERT after it keeps getkey() from blocking if no key was seen.
  const auto give_up = std::chrono::steady_clock::now() + 5s;
  while (term.peek() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(100us);
  ASSERT_NE(term.peek(), 0);
  EXPECT_EQ(platform::getkey(term), 'y');
}

TEST_F(TerminalOnPty, LoneEscIsEscAfterAShortPause) {
  Terminal term(clock_, options());
  type("\e");
  // Only time tells a lone ESC from the start of a sequence, so read() returns once the pause has
  // passed with no further byte. 0x011B is scan code 01 with character 1B.
  EXPECT_EQ(term.read(), 0x011B);
  type("\e[");
  EXPECT_EQ(term.read(), 0x1A00) << "ESC [ with nothing after it is Alt-[";
}

TEST_F(TerminalOnPty, WaitEndsAtTheDeadline) {
  Terminal term(clock_, options());
  // Ticks, not milliseconds. tick_after(deadline, now) is true while the deadline lies ahead, so
  // false after the wait means that it slept until then.
  const int32_t deadline = clock_.now() + 2;
  term.wait(deadline);
  EXPECT_FALSE(platform::tick_after(deadline, clock_.now()));
  term.wait(clock_.now() - 5);  // passed: returns at once
}

TEST_F(TerminalOnPty, WaitEndsWhenBytesAreReceived) {
  platform::LineService lines;
  PipeLine line(lines);
  Terminal term(clock_, options(&lines));
  // The delay gives the wait time to fall asleep first. If the byte should win the race, the test
  // still holds, since the pipe keeps it until it is served.
  std::thread far_end([&] {
    std::this_thread::sleep_for(20ms);
    line.far_end_writes();
  });
  term.wait(std::nullopt);
  far_end.join();
  EXPECT_EQ(term.peek(), 0);
  EXPECT_GT(line.services, 0u);
}

// The wait serves the line's transmitter too: its next burst bounds the
// sleep, and room made in the program's buffer ends it.
TEST_F(TerminalOnPty, WaitEndsWhenTheLineHasSentABurst) {
  platform::LineService lines;
  PipeLine line(lines);
  Terminal term(clock_, options(&lines));
  // No byte is written in this test, so only next_due() can wake the wait. service() clears `due`
  // no earlier than its time, and an empty `due` therefore shows that the wait lasted until the
  // burst.
  line.due = std::chrono::steady_clock::now() + 20ms;
  term.wait(std::nullopt);
  EXPECT_FALSE(line.due) << "ended by the burst, not before it";
}

// A wait that does not look at the keyboard sleeps on past a key, which
// stays waiting; a line's news still ends it.
TEST_F(TerminalOnPty, WaitForTheLineLetsKeysWait) {
  platform::LineService lines;
  PipeLine line(lines);
  Terminal term(clock_, options(&lines));
  type("k");
  // With the key already waiting, an ordinary wait() would return before this deadline.
  const int32_t deadline = clock_.now() + 2;
  term.wait_for_line(deadline);
  EXPECT_FALSE(platform::tick_after(deadline, clock_.now())) << "the key did not end it";
  EXPECT_EQ(term.peek(), platform::bios_value_of_code('k'));
  std::thread far_end([&] {
    std::this_thread::sleep_for(20ms);
    line.far_end_writes();
  });
  // Without a deadline only the line can end this wait, though 'k' is still there. The read()
  // after the join shows that the key was not lost.
  term.wait_for_line(std::nullopt);
  far_end.join();
  EXPECT_EQ(term.read(), platform::bios_value_of_code('k'));
}

TEST_F(TerminalOnPty, PresentsTheWatchedConsoleBeforeSleeping) {
  Terminal term(clock_, options());
  term.watch(con_);
  con_.cprintf("shown by wait");
  // The deadline has already passed, so the wait does not sleep, yet it still has to draw the
  // watched console: nothing here calls present().
  const std::string out = output_of([&] { term.wait(clock_.now() - 1); });
  EXPECT_NE(out.find("shown by wait"), std::string::npos);
}

TEST_F(TerminalOnPty, SmallTerminalShowsANoticeAndARedrawFollowsTheResize) {
  Terminal term(clock_, options());
  term.watch(con_);
  con_.cprintf("the screen");
  output_of([&] { term.present(con_); });
  set_size(60, 20);
  const std::string notice = output_of([&] {
    // The slave was opened with O_NOCTTY and is not this process's controlling terminal, so
    // changing its size sends the test no signal. raise() delivers it and returns after the
    // handler has run, so the wait that follows finds the resize noted.
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_TRUE(term.too_small());
  EXPECT_NE(notice.find("needs a terminal of 80 x 25"), std::string::npos);
  EXPECT_NE(notice.find("60 x 20"), std::string::npos);
  set_size(80, 25);
  const std::string redraw = output_of([&] {
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_FALSE(term.too_small());
  EXPECT_NE(redraw.find("the screen"), std::string::npos);
}

struct SizeCase {
  int cols, rows;
  bool too_small;
  // Stays at the console's full 25 when the terminal is too small: 80 x 23 gives 25, not 23.
  int visible_rows;
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one TerminalOnPty already has.
class TerminalSize : public TerminalOnPty, public ::testing::WithParamInterface<SizeCase> {};

// 80 x 24 shows the console less its last row; below it, the notice.
TEST_P(TerminalSize, ShowsTheRowsThatFit) {
  const SizeCase& c = GetParam();
  // The size is set before the Terminal exists, so it is met at the start and no SIGWINCH is
  // needed.
  set_size(c.cols, c.rows);
  Terminal term(clock_, options());
  con_.gotoxy(1, 24);
  con_.cprintf("row twenty-four");
  con_.gotoxy(1, 25);
  con_.cprintf("row twenty-five");
  const std::string out = output_of([&] { term.present(con_); });
  EXPECT_EQ(term.too_small(), c.too_small);
  EXPECT_EQ(term.visible_rows(), c.visible_rows);
  // Each line compares two truths. For 80 x 24 the notice is absent, row 24 is there and row 25 is
  // not; for 79 x 25 the notice is there and neither row is.
  EXPECT_EQ(out.find("needs a terminal of 80 x 25") != std::string::npos, c.too_small) << out;
  EXPECT_EQ(out.find("row twenty-four") != std::string::npos, !c.too_small) << out;
  EXPECT_EQ(out.find("row twenty-five") != std::string::npos, !c.too_small && c.visible_rows == 25) << out;
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSize,
                         ::testing::Values(SizeCase{80, 25, false, 25}, SizeCase{120, 40, false, 25},
                                           SizeCase{80, 24, false, 24}, SizeCase{100, 24, false, 24},
                                           SizeCase{79, 25, true, 25}, SizeCase{80, 23, true, 25}),
                         [](const auto& info) {
                           return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

TEST_F(TerminalOnPty, OneRowShortAndBackFollowsTheResize) {
  set_size(80, 24);
  Terminal term(clock_, options());
  term.watch(con_);
  con_.gotoxy(1, 25);
  con_.cprintf("the key line");
  EXPECT_EQ(output_of([&] { term.present(con_); }).find("the key line"), std::string::npos);
  set_size(80, 25);
  // The console has not changed since the last present. Row 25 is written because the terminal now
  // has room for it.
  const std::string grown = output_of([&] {
    raise(SIGWINCH);
    term.wait(clock_.now() - 1);
  });
  EXPECT_EQ(term.visible_rows(), 25);
  EXPECT_NE(grown.find("the key line"), std::string::npos);
}

// Under the notice no one sees what a key would do: every key but Esc is
// dropped as it comes, also one that a resize has just made unseen; once
// the terminal is large enough, keys count again.
TEST_F(TerminalOnPty, WhileTheNoticeIsUpOnlyEscGetsThrough) {
  Terminal term(clock_, options());
  term.watch(con_);
  set_size(80, 23);
  raise(SIGWINCH);  // not yet taken in: the keys below meet it first
  type("\e[15;3~v+5\e[12~");  // Alt-F5, v, +, 5, F2
  // ESC comes last, with nothing behind it, so it cannot be taken for the start of another key's
  // sequence.
  type("\x1b");
  EXPECT_EQ(term.read(), 0x011B);
  EXPECT_TRUE(term.too_small());
  // A wait may return before its deadline, so the loop calls it again until two ticks have gone
  // by. A key let through by mistake has that long to show up.
  const int32_t soon = clock_.now() + 2;
  while (platform::tick_after(soon, clock_.now())) term.wait(soon);
  EXPECT_EQ(term.peek(), 0) << "nothing but Esc came through";
  set_size(80, 24);
  raise(SIGWINCH);
  type("v");
  EXPECT_EQ(platform::getkey(term), 'v');
}

// A program whose end is another key (TARN's Q) lets that one through instead.
TEST_F(TerminalOnPty, WhileTheNoticeIsUpTheProgramsOwnLeaveKeyGetsThrough) {
  platform::TerminalOptions o = options();
  // Esc is not in this list, so here it is dropped like any other key.
  o.leave_keys = {'Q', 'q'};
  Terminal term(clock_, o);
  term.watch(con_);
  set_size(80, 23);
  raise(SIGWINCH);
  type("v\x1b");
  // read() would block here, as neither key may come through, so the test lets two ticks pass and
  // peeks.
  const int32_t soon = clock_.now() + 2;
  while (platform::tick_after(soon, clock_.now())) term.wait(soon);
  EXPECT_EQ(term.peek(), 0) << "v and Esc are dropped";
  type("q");
  EXPECT_EQ(platform::getkey(term), 'q');
}

// Keys behind the notice leave nothing behind them: no Ctrl-F prefix (from
// before the notice or behind it), no sequence half read or being skipped
// gives the first key after the resize another meaning. (Ctrl-F behind the
// notice made the 5 after it F5, the motor-off key.)
struct NoTraceCase {
  const char* name;
  std::string in_sight;  // typed at 80 x 25, before the window shrinks
  std::string behind;    // typed while the notice is up
  std::vector<int> codes;  // what comes through, up to the Enter typed after the resize
};
void PrintTo(const NoTraceCase& c, std::ostream* os) { *os << c.name; }

class KeysBehindTheNotice : public TerminalOnPty, public ::testing::WithParamInterface<NoTraceCase> {
 protected:
  // Until the terminal has read every byte typed so far.
  void read_in(Terminal& term) {
    pollfd p{slave_, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0) << "the bytes never arrived";
    int waiting = 0;
    while (ioctl(slave_, FIONREAD, &waiting) == 0 && waiting > 0) term.peek();
  }
};

TEST_P(KeysBehindTheNotice, LeaveNoTrace) {
  const NoTraceCase& c = GetParam();
  Terminal term(clock_, options());
  term.watch(con_);
  if (!c.in_sight.empty()) {
    type(c.in_sight);
    read_in(term);
  }
  set_size(80, 20);
  raise(SIGWINCH);
  type(c.behind);
  read_in(term);
  EXPECT_TRUE(term.too_small());
  set_size(80, 25);
  raise(SIGWINCH);
  type("5~\r");
  std::vector<int> codes;
  while (codes.empty() || codes.back() != key::kEnter) codes.push_back(platform::getkey(term));
  EXPECT_FALSE(term.too_small());
  EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeysBehindTheNotice,
    ::testing::Values(NoTraceCase{"CtrlF", "", "\x06", {'5', '~', key::kEnter}},
                      NoTraceCase{"CtrlFThenA", "", "\x06" "A", {'5', '~', key::kEnter}},
                      NoTraceCase{"CtrlFBeforeTheNoticeAndABehindIt", "\x06", "A", {'5', '~', key::kEnter}},
                      NoTraceCase{"CtrlFThenEscStillLeaves", "", "\x06\x1b", {key::kEsc, '5', '~', key::kEnter}},
                      NoTraceCase{"HalfASequence", "", "\e[1", {'5', '~', key::kEnter}},
                      NoTraceCase{"ASequenceBeingSkipped", "", "\e[" + std::string(40, '1'), {'5', '~', key::kEnter}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerminalOnPty, TerminationSignalRestoresAndThrowsFromTheNextWait) {
  Terminal term(clock_, options());
  output_of([&] { term.present(con_); });
  raise(SIGTERM);
  try {
    term.wait(std::nullopt);
    ADD_FAILURE() << "wait returned";
  } catch (const platform::TerminationRequested& t) {
    EXPECT_EQ(t.signal, SIGTERM);
  }
  // `term` is still alive at this point: the settings were put back before the exception got here,
  // not by the destructor.
  EXPECT_TRUE(same_settings(current(), cooked_));
  EXPECT_THROW(term.read(), platform::TerminationRequested) << "stays requested";
  // With a null new action sigaction() only reports the handler in force.
  struct sigaction sa{};
  sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL) << "the signal is the program's again";
}

TEST_F(TerminalOnPty, NothingThrowsAgainWhileTheProgramUnwinds) {
  Terminal term(clock_, options());
  struct WaitsOnTheWayOut {
    Terminal& t;
    uint16_t* key;
    // Runs while TerminationRequested is on its way to the handler. An exception leaving this
    // destructor would end the process through std::terminate, so these calls must return
    // normally, and at once, although the wait has no deadline.
    ~WaitsOnTheWayOut() {
      t.wait(std::nullopt);
      EXPECT_EQ(t.peek(), 0);
      *key = t.read();
    }
  };
  uint16_t key = 0;
  raise(SIGHUP);
  bool thrown = false;
  try {
    // Declared inside the try block, so it is destroyed before the catch is entered; `key` lives
    // outside and outlasts it.
    WaitsOnTheWayOut w{term, &key};
    term.wait(std::nullopt);
  } catch (const platform::TerminationRequested&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  // The read on the way out gives Esc instead of blocking for a key.
  EXPECT_EQ(key, 0x011B);
}

TEST_F(TerminalOnPty, AfterRestoreWaitsStillSleepUntilDeadlineOrBytes) {
  platform::LineService lines;
  PipeLine line(lines);
  Terminal term(clock_, options(&lines));
  const std::string farewell = output_of([&] { term.restore(); });
  EXPECT_NE(farewell.find("\x1b[?1049l"), std::string::npos) << "left the alternate screen";
  EXPECT_TRUE(same_settings(current(), cooked_));
  const int32_t deadline = clock_.now() + 1;
  term.wait(deadline);
  EXPECT_FALSE(platform::tick_after(deadline, clock_.now()));
  // Written before the wait starts: the byte stays in the pipe and ends a wait that has no
  // deadline.
  line.far_end_writes();
  term.wait(std::nullopt);
  EXPECT_EQ(output_of([&] { term.present(con_); }), "") << "nothing is drawn any more";
}

// How a program ends, and whether its last screen is left on the normal
// screen after the alternate one is given back.
enum class End { kNormal, kException, kSignal, kWithoutTheOption };

class LastScreen : public TerminalOnPty, public ::testing::WithParamInterface<End> {};

TEST_P(LastScreen, StaysOnlyAfterANormalEnd) {
  const End how = GetParam();
  TerminalOptions o = options();
  o.keep_last_screen = how != End::kWithoutTheOption;
  con_.gotoxy(1, 2);
  con_.textattr(0x1E);
  con_.cprintf("second row \xB3 bar");
  con_.textattr(0x07);
  con_.gotoxy(1, 24);
  con_.cprintf("Exiting program...  ");
  con_.gotoxy(1, 25);
  const std::string out = output_of([&] {
    try {
      Terminal term(clock_, o);
      term.watch(con_);
      term.present(con_);
      if (how == End::kSignal) {
        raise(SIGTERM);
        term.wait(std::nullopt);
      }
      if (how == End::kException) throw std::runtime_error("the program failed");
    } catch (const std::exception&) {
    }
  });
  const size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << "the alternate screen is left";
  const std::string after = out.substr(left);
  if (how != End::kNormal) {
    EXPECT_EQ(after.find("Exiting program"), std::string::npos) << after;
    return;
  }
  // Line ends may come back as CR CR LF: the terminal's own output settings are on again.
  const size_t second = after.find("\x1b[93m\x1b[44msecond row \u2502 bar");
  const size_t exiting = after.find("Exiting program...");
  ASSERT_NE(second, std::string::npos) << "in its colours: " << testing::PrintToString(after);
  ASSERT_NE(exiting, std::string::npos) << after;
  EXPECT_LT(second, exiting);
  EXPECT_EQ(occurrences(after.substr(0, exiting), "\n"), 23u) << "the exit message on row 24";
  EXPECT_EQ(occurrences(after.substr(exiting), "\n"), 1u) << "the cursor's row follows";
  const std::string plain = "\x1b(B\x1b[m";
  EXPECT_EQ(after.rfind("\x1b["), after.rfind(plain) + 3) << "what follows is plain: " << testing::PrintToString(after);
  EXPECT_TRUE(same_settings(current(), cooked_));
}

INSTANTIATE_TEST_SUITE_P(Ends, LastScreen,
                         ::testing::Values(End::kNormal, End::kException, End::kSignal, End::kWithoutTheOption),
                         [](const auto& info) {
                           switch (info.param) {
                             case End::kNormal: return std::string("Normal");
                             case End::kException: return std::string("Exception");
                             case End::kSignal: return std::string("Signal");
                             case End::kWithoutTheOption: return std::string("WithoutTheOption");
                           }
                           return std::string();
                         });

TEST(Terminal, HangUpEndsTheWaitWithTermination) {
  setenv("LC_ALL", "C.UTF-8", 1);
  int master = -1, slave = -1;
  // A pair of its own, because the fixture's reader thread goes on using its master until TearDown
  // and this test has to close one.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  platform::MonotonicTickClock clock;
  TerminalOptions o;
  o.in_fd = slave;
  o.out_fd = slave;
  o.term = "xterm-256color";
  {
    Terminal term(clock, o);
    close(master);
    try {
      term.wait(std::nullopt);
      ADD_FAILURE() << "wait returned";
    } catch (const platform::TerminationRequested& t) {
      // The pair is not the controlling terminal, so no real SIGHUP arrives: the wait finds the
      // line hung up and reports it as that signal.
      EXPECT_EQ(t.signal, SIGHUP);
    }
  }
  close(slave);
  unsetenv("LC_ALL");
  std::setlocale(LC_CTYPE, "C");
}

// A child takes over a terminal and leaves without its destructor: by exit()
// or by a crash. The terminal settings must come back either way.
class TerminalExitPath : public ::testing::TestWithParam<int> {};

TEST_P(TerminalExitPath, GivesTheSettingsBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios cooked{};
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(slave, &cooked), 0);
  const int how = GetParam();
  // This test uses no fixture and so has no reader thread of its own; fork() would copy only the
  // calling thread into the child.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::MonotonicTickClock clock;
    TerminalOptions o;
    o.in_fd = slave;
    o.out_fd = slave;
    o.term = "xterm-256color";
    auto* term = new Terminal(clock, o);  // never destroyed
    termios t{};
    tcgetattr(slave, &t);
    // _exit() leaves at once without exit handlers, and status 10 makes the parent's check fail.
    // Without this, settings that were never changed would pass as restored.
    if (t.c_lflag & ICANON) _exit(10);  // not raw: nothing to show
    (void)term;
    // exit() runs the exit handlers but does not destroy an object made with new, so the settings
    // can come back only by way of such a handler.
    if (how == 0) std::exit(0);
    // Keeps the intended abort from leaving a core file behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    abort();
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Checks that the child ended in the way asked for: a crash must still be seen as SIGABRT after
  // the terminal has been given back.
  if (how == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  char buf[8192];
  std::string out;
  pollfd p{master, POLLIN, 0};
  // The child is gone, so its output is complete, and a poll with no timeout ends the loop once
  // the master is drained. The parent still holds the slave open, so the master sees no hang-up.
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos) << "left the alternate screen";
  close(master);
  close(slave);
}

INSTANTIATE_TEST_SUITE_P(Ways, TerminalExitPath, ::testing::Values(0, 1),
                         [](const auto& info) { return std::string(info.param == 0 ? "Exit" : "Abort"); });

// A terminal type that cannot place the cursor ("dumb", an editor's shell
// buffer) is refused before anything is written or set up.
TEST_F(TerminalOnPty, RefusesATerminalThatCannotAddressTheCursorAndLeavesAllAsItWas) {
  TerminalOptions o = options();
  o.term = "dumb";
  std::string why;
  const std::string written = output_of([&] {
    try {
      Terminal t(clock_, o);
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
  });
  EXPECT_NE(why.find("\"dumb\" cannot move the cursor or clear the screen"), std::string::npos) << why;
  EXPECT_EQ(written, "");
  EXPECT_TRUE(same_settings(current(), cooked_));
  struct sigaction sa{};
  sigaction(SIGTERM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
  // Would throw if the refused one had left something claimed that a second Terminal needs.
  Terminal works(clock_, options());  // and the next one can start
}

// A type this system has no description of (a newer terminal's own) is
// drawn as a common one, said in one line before the screen is taken.
TEST_F(TerminalOnPty, AnUnknownTerminalTypeIsReplacedAndSaidOnce) {
  // Non-blocking, so that the read below returns -1 instead of hanging if no notice was written;
  // the note is then empty and the checks fail.
  int notes[2];
  ASSERT_EQ(pipe2(notes, O_CLOEXEC | O_NONBLOCK), 0);
  TerminalOptions o = options();
  o.term = "kep-made-up-terminal";
  o.notice_fd = notes[1];
  {
    Terminal term(clock_, o);
    EXPECT_EQ(term.term(), "xterm-256color");
    con_.cprintf("drawn all the same");
    EXPECT_NE(output_of([&] { term.present(con_); }).find("drawn all the same"), std::string::npos);
    type("\e[15;3~");
    EXPECT_EQ(term.read(), 0x6C00) << "keys as before";
  }
  char buf[512];
  // Read after the Terminal is gone, so a second notice at any time in its life would show up in
  // the count of newlines.
  const ssize_t n = read(notes[0], buf, sizeof buf);
  const std::string note(buf, n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(occurrences(note, "\n"), 1u) << note;
  EXPECT_NE(note.find("\"kep-made-up-terminal\" is unknown here; using xterm-256color\n"), std::string::npos)
      << note;
  close(notes[0]);
  close(notes[1]);
}

// The screen going into a file or a pipe would leave the keys acting blind:
// refused like the input, before anything is set up.
TEST_F(TerminalOnPty, RefusesAnOutputThatIsNotATerminalAndLeavesAllAsItWas) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  TerminalOptions o = options();
  o.out_fd = fds[1];
  std::string why;
  try {
    Terminal t(clock_, o);
    ADD_FAILURE() << "taken";
  } catch (const std::runtime_error& e) {
    why = e.what();
  }
  EXPECT_EQ(why, "standard output is not a terminal");
  char buf[64];
  EXPECT_LT(read(fds[0], buf, sizeof buf), 0) << "nothing written to the output";
  EXPECT_TRUE(same_settings(current(), cooked_));
  close(fds[0]);
  close(fds[1]);
}

TEST(Terminal, RefusesAnInputThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  platform::MonotonicTickClock clock;
  TerminalOptions o;
  o.in_fd = fds[0];
  o.out_fd = fds[1];
  o.term = "xterm-256color";
  EXPECT_THROW(Terminal(clock, o), std::runtime_error);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
