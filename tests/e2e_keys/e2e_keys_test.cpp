// The platform layer on a real terminal: keyshow in a tmux session gets every
// key of the configurator's tables with its code, draws code page 437 and the
// DOS colours, gives the terminal back on every way out, and asks for a
// larger terminal when the one it has is too small.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScreenCapture;
using testsupport::TmuxSession;

// The build supplies this path as a macro, so the tests run the program it names and do not search
// PATH for it.
const std::string kKeyshow = KEYSHOW_PATH;

// GTEST_SKIP returns from the function it stands in, so this has to be used in the test body
// itself. In a helper it would leave only the helper, and the test would go on without tmux.
#define SKIP_WITHOUT_TMUX() \
  if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed"

// Turns a code point into text so that a failed comparison prints the characters themselves and
// not two numbers.
std::string utf8(char32_t c) {
  std::string s;
  platform::cp437::append_utf8(s, c);
  return s;
}

// The number right after `prefix` in `text`, or -1.
int number_after(const std::string& text, const std::string& prefix) {
  // Only the first occurrence counts, and the digits must follow it directly.
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return -1;
  size_t i = at + prefix.size();
  // Starting at -1 tells "no digit" from a real 0. For "#12 code" the first digit replaces -1 with
  // 1 and the second makes 1 * 10 + 2 = 12.
  int n = -1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) n = (n < 0 ? 0 : n * 10) + (text[i] - '0');
  return n;
}

// Number of keys keyshow has counted so far (its "#n" on row 22), or 0.
int shown_count(const ScreenCapture& s) { return std::max(number_after(s.row_text(22), "last key: #"), 0); }

// One key to send and the code keyshow must report for it. `raw` is looked at first, then a
// non-empty `keys`, and only then is `send` taken as a single tmux key name.
struct KeyCase {
  std::string name;     // what is sent, for messages
  std::string send;     // a tmux key name, or raw bytes when `raw`
  int code;
  bool raw = false;
  std::vector<std::string> keys = {};  // several tmux keys making one key (alternatives)
};

class KeyshowSession {
 public:
  // keyshow is the session's own command here, with no shell around it. The tests that look at
  // what is left after it ends use ExitTest instead.
  explicit KeyshowSession(TmuxSession::Options options = {}) : tmux_({kKeyshow}, std::move(options)) {}
  TmuxSession& tmux() { return tmux_; }

  // keyshow writes this text as the last step of its first drawing, so the glyph table and the
  // colour rows have been written before it.
  bool ready() { return tmux_.wait_for_text("last key: none"); }

  // Sends each key and checks that exactly one key with its code arrived.
  void expect_codes(const std::vector<KeyCase>& cases) {
    // Keys go one at a time, and the next is sent only after the count has moved or the wait has
    // run out. That keeps an Escape from running together with the key after it.
    for (const auto& c : cases) {
      const int expected = count_ + 1;
      if (c.raw)
        tmux_.send_bytes(c.send);
      else if (!c.keys.empty())
        tmux_.send_keys(c.keys);
      else
        tmux_.send_keys({c.send});
      // The "#" in front and the space behind make the match exact: "code 31 " is not found in
      // "code 315 ", and "#1 " is not found in "#11 ".
      const std::string want = "#" + std::to_string(expected) + " code " + std::to_string(c.code) + " ";
      // The wait accepts a count that is too high, so a key that arrives as two fails at the
      // comparison below with the row in the message, and not by a timeout.
      const bool seen = tmux_.wait_until([&](const ScreenCapture& s) { return shown_count(s) >= expected; }, 3s);
      const ScreenCapture screen = tmux_.capture();
      EXPECT_TRUE(seen && screen.row_text(22).find(want) != std::string::npos)
          << c.name << ": expected \"" << want << "\", screen row 22: " << screen.row_text(22);
      // Takes over the count really shown, so one bad key does not fail the rest. If #2 was
      // expected and the screen says #3, the next key is expected as #4. The maximum keeps the
      // count from falling when the row cannot be read.
      count_ = std::max(shown_count(screen), count_);
    }
  }

 private:
  TmuxSession tmux_;
  int count_ = 0;
};

// The keys that tmux can send by name, with their codes. Function keys run in blocks of ten, so
// the loops add the key's number to one less than the block's first code.
std::vector<KeyCase> table_keys() {
  std::vector<KeyCase> k;
  // F1 is 314 + 1 = 315 and F10 is 324. The shifted block below starts at 340 and the Ctrl block
  // at 350.
  for (int i = 1; i <= 10; ++i) k.push_back({"F" + std::to_string(i), "F" + std::to_string(i), 314 + i});
  for (int i = 1; i <= 10; ++i) k.push_back({"S-F" + std::to_string(i), "S-F" + std::to_string(i), 339 + i});
  for (int i = 1; i <= 5; ++i) k.push_back({"C-F" + std::to_string(i), "C-F" + std::to_string(i), 349 + i});
  // The Alt block follows the same pattern with 359 as its base, so Alt-F5 is 364 and Alt-F10 is
  // 369. Only these four are in the table.
  k.push_back({"M-F5", "M-F5", 364});
  k.push_back({"M-F6", "M-F6", 365});
  k.push_back({"M-F7", "M-F7", 366});
  k.push_back({"M-F10", "M-F10", 369});
  k.push_back({"Tab", "Tab", 9});
  k.push_back({"BTab", "BTab", 271});
  k.push_back({"Home", "Home", 327});
  k.push_back({"End", "End", 335});
  k.push_back({"PPage", "PPage", 329});
  k.push_back({"NPage", "NPage", 337});
  k.push_back({"IC", "IC", 338});
  k.push_back({"DC", "DC", 339});
  k.push_back({"Up", "Up", 328});
  k.push_back({"Down", "Down", 336});
  k.push_back({"Left", "Left", 331});
  k.push_back({"Right", "Right", 333});
  k.push_back({"BSpace", "BSpace", 8});
  k.push_back({"Enter", "Enter", 13});
  k.push_back({"Escape", "Escape", 27});
  k.push_back({"+", "+", 43});
  k.push_back({"-", "-", 45});
  // A digit's code is its character value, so '0' to '9' give 48 to 57.
  for (char d = '0'; d <= '9'; ++d) k.push_back({std::string(1, d), std::string(1, d), d});
  return k;
}

// The parameter is the terminal type, so the whole key table is run once for each type in the list
// below.
class EveryKeyThroughTmux : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryKeyThroughTmux, ArrivesWithItsCode) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options o;
  o.term = GetParam();
  KeyshowSession ks(o);
  ASSERT_TRUE(ks.ready()) << ks.tmux().capture().text();
  ks.expect_codes(table_keys());
}

// Test names may hold only letters, digits and underscores, so the generator turns
// "xterm-256color" into "xterm_256color".
INSTANTIATE_TEST_SUITE_P(Terms, EveryKeyThroughTmux, ::testing::Values("xterm-256color", "tmux-256color", "screen"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Builds a case whose bytes go to send_bytes as they are, for sequences that belong to a certain
// terminal and have no tmux key name.
KeyCase raw(std::string name, std::string bytes, int code) { return KeyCase{std::move(name), std::move(bytes), code, true}; }

TEST(RawSequences, LinuxConsoleKeys) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options o;
  o.term = "linux";
  KeyshowSession ks(o);
  ASSERT_TRUE(ks.ready()) << ks.tmux().capture().text();
  // F1 and F5 have the console's double bracket form, while F6 and up use a number and a tilde.
  // The lone Esc comes last, since its byte also begins the other sequences and nothing can follow
  // it there.
  ks.expect_codes({raw("F1", "\e[[A", 315), raw("F5", "\e[[E", 319), raw("F6", "\e[17~", 320), raw("F10", "\e[21~", 324),
                   raw("Shift-F1", "\e[23~", 340), raw("Shift-F2", "\e[24~", 341), raw("Shift-F3", "\e[25~", 342),
                   raw("Shift-F5", "\e[28~", 344), raw("Shift-F10", "\e[34~", 349), raw("Home", "\e[1~", 327),
                   raw("End", "\e[4~", 335), raw("Backspace", "\x7f", 8), raw("Esc", "\e", 27)});
}

TEST(RawSequences, RxvtKeys) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options o;
  o.term = "rxvt-unicode";
  KeyshowSession ks(o);
  ASSERT_TRUE(ks.ready()) << ks.tmux().capture().text();
  // The final "^" in place of "~" marks Ctrl, and a second escape byte in front marks Alt: "15~"
  // is F5, so with the extra escape it must arrive as 364.
  ks.expect_codes({raw("F1", "\e[11~", 315), raw("Shift-F1", "\e[23~", 340), raw("Ctrl-F1", "\e[11^", 350),
                   raw("Alt-F5", "\e\e[15~", 364), raw("Home", "\e[7~", 327), raw("End", "\e[8~", 335)});
}

TEST(RawSequences, XtermVariantsAndSplitWrites) {
  SKIP_WITHOUT_TMUX();
  KeyshowSession ks;
  ASSERT_TRUE(ks.ready()) << ks.tmux().capture().text();
  // The same key has to give the same code whichever form a terminal sends. The two bytes of e
  // acute must arrive as one key with its code page 437 value 0x82, not as two keys or as the
  // Unicode number.
  ks.expect_codes({raw("old Konsole Shift-F1", "\eO2P", 340), raw("PuTTY F1", "\e[11~", 315),
                   raw("SS3 Home", "\eOH", 327), raw("CSI End", "\e[F", 335), raw("keypad Enter", "\eOM", 13),
                   raw("UTF-8 e acute", "\xc3\xa9", 0x82)});
}

TEST(Alternatives, GiveTheSameCodes) {
  SKIP_WITHOUT_TMUX();
  KeyshowSession ks;
  ASSERT_TRUE(ks.ready()) << ks.tmux().capture().text();
  // Leaves `send` empty and fills `keys`, so expect_codes sends the whole list in one call and
  // still allows the count to rise by one only. A prefix counted as a key of its own would fail
  // the case.
  auto alt = [](std::string name, std::vector<std::string> keys, int code) {
    KeyCase c{std::move(name), "", code};
    c.keys = std::move(keys);
    return c;
  };
  // After the prefix, digit 0 stands for F10: 324 in the plain block, 349 with "s", 369 with "a".
  // Ctrl-F pressed twice gives Ctrl-F itself, code 6.
  ks.expect_codes({alt("Alt-1", {"M-1"}, 315), alt("Alt-0", {"M-0"}, 324), alt("Alt-Tab", {"M-Tab"}, 271),
                   alt("Ctrl-F 1", {"C-f", "1"}, 315), alt("Ctrl-F s 1", {"C-f", "s", "1"}, 340),
                   alt("Ctrl-F s 0", {"C-f", "s", "0"}, 349), alt("Ctrl-F c 1", {"C-f", "c", "1"}, 350),
                   alt("Ctrl-F c 5", {"C-f", "c", "5"}, 354), alt("Ctrl-F a 5", {"C-f", "a", "5"}, 364),
                   alt("Ctrl-F a 6", {"C-f", "a", "6"}, 365), alt("Ctrl-F a 7", {"C-f", "a", "7"}, 366),
                   alt("Ctrl-F a 0", {"C-f", "a", "0"}, 369), alt("Ctrl-F Tab", {"C-f", "Tab"}, 271),
                   alt("Ctrl-F Ctrl-F", {"C-f", "C-f"}, 6)});
}

// DOS colour number to the ANSI palette index a 16-colour terminal shows.
int ansi_of_dos(int dos) {
  // DOS has blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps those
  // bits. Bit 3, bright, is kept: DOS yellow 14 gives map[6] + 8 = 11.
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[dos & 7] + (dos & 8);
}

TEST(Screen, ShowsEveryCodePage437Glyph) {
  SKIP_WITHOUT_TMUX();
  KeyshowSession ks;
  ASSERT_TRUE(ks.ready());
  const ScreenCapture s = ks.tmux().capture();
  for (int code = 0; code < 256; ++code) {
    // Must agree with the positions in keyshow's draw(). Code 0x41, for example, is in column 5 +
    // 2 * 1 = 7 and row 4 + 4 = 8.
    const int col = 5 + 2 * (code % 16), row = 4 + code / 16;
    EXPECT_EQ(utf8(s.cell(col, row).ch), utf8(platform::cp437::to_unicode(static_cast<uint8_t>(code))))
        << "code " << code << " at column " << col << ", row " << row;
  }
  // Nothing the glyphs did moved the rest of the screen.
  EXPECT_EQ(s.row_text(3).substr(0, 35), "    0 1 2 3 4 5 6 7 8 9 A B C D E F");
  EXPECT_NE(s.row_text(1).find("keyshow"), std::string::npos);
}

TEST(Screen, DosColoursOnASixteenColourTerminal) {
  SKIP_WITHOUT_TMUX();
  KeyshowSession ks;
  ASSERT_TRUE(ks.ready());
  const ScreenCapture s = ks.tmux().capture();
  for (int fg = 0; fg < 16; ++fg) {
    const auto& c = s.cell(44 + 2 * fg, 4);
    // The letter must be in the cell even for black on black, where it cannot be seen. The
    // eight-colour test expects a space there instead.
    EXPECT_EQ(c.ch, static_cast<char32_t>('A' + fg));
    EXPECT_EQ(c.fg, ansi_of_dos(fg)) << "foreground " << fg;
    EXPECT_EQ(c.bg, 0) << "foreground " << fg;
    EXPECT_FALSE(c.blink);
  }
  for (int bg = 0; bg < 8; ++bg) {
    const auto& c = s.cell(44 + 2 * bg, 5);
    EXPECT_EQ(c.bg, ansi_of_dos(bg)) << "background " << bg;
    EXPECT_EQ(c.fg, 15) << "background " << bg;
  }
  // The first mark has attribute 0x8E: the top bit is blink and the foreground is 14. The second
  // has 0xF0, which must show as blinking black on colour 7, not as a bright background.
  EXPECT_TRUE(s.cell(46, 6).blink);
  EXPECT_EQ(s.cell(46, 6).fg, ansi_of_dos(14));
  EXPECT_TRUE(s.cell(48, 6).blink);
  EXPECT_EQ(s.cell(48, 6).fg, 0);
  EXPECT_EQ(s.cell(48, 6).bg, 7);
  EXPECT_EQ(s.cell(2, 1).fg, 0) << "title black on light grey";
  EXPECT_EQ(s.cell(2, 1).bg, 7);
}

TEST(Screen, EightColourTerminalShowsBrightAsBold) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options o;
  o.term = "screen";
  KeyshowSession ks(o);
  ASSERT_TRUE(ks.ready());
  const ScreenCapture s = ks.tmux().capture();
  // Starts at 1 because black on black is checked apart, after the loop.
  for (int fg = 1; fg < 16; ++fg) {
    const auto& c = s.cell(44 + 2 * fg, 4);
    if (fg == 8) {
      // 64 colour pairs leave none for black on black: dark grey shows as light grey.
      EXPECT_EQ(c.fg, 7);
      EXPECT_FALSE(c.bold);
      continue;
    }
    // The bright bit moves from the colour to bold: DOS 14 is ANSI 11, of which 3 and bold remain.
    EXPECT_EQ(c.fg, ansi_of_dos(fg) & 7) << "foreground " << fg;
    EXPECT_EQ(c.bold, fg >= 8) << "foreground " << fg;
  }
  EXPECT_EQ(s.cell(44, 4).ch, U' ') << "black on black shows nothing";
  EXPECT_EQ(s.cell(44, 4).bg, 0);
  EXPECT_EQ(s.cell(46, 6).fg, 3);
  EXPECT_TRUE(s.cell(46, 6).bold);
  EXPECT_TRUE(s.cell(46, 6).blink);
}

TEST(Screen, CursorStandsAtTheConsoleCursor) {
  SKIP_WITHOUT_TMUX();
  KeyshowSession ks;
  ASSERT_TRUE(ks.ready());
  ks.expect_codes({{"x", "x", 'x'}});
  // show() ends by putting the cursor at column 1, row 22, and tmux counts from 0, hence "0,21".
  // It is polled because the key's text is written before the cursor goes there.
  EXPECT_TRUE(ks.tmux().wait_until([&](const ScreenCapture&) { return ks.tmux().query("#{cursor_x},#{cursor_y}") == "0,21"; }, 3s))
      << ks.tmux().query("#{cursor_x},#{cursor_y}");
  EXPECT_EQ(ks.tmux().query("#{cursor_flag}"), "1");
}

// Runs keyshow from a shell that notes the terminal settings before and after.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array.
    char tmpl[] = "/tmp/keyshow-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The test body owns the session, so it is gone before TearDown removes the directory the shell
  // works in.
  std::unique_ptr<TmuxSession> start() {
    TmuxSession::Options o;
    o.working_dir = dir_;
    // The exit status is saved at once, because the second stty would overwrite it. SHELL-DONE is
    // printed after all the files are written, so a test that sees it can read them. The sleep
    // keeps the session alive for the queries that follow.
    const std::string script = "stty -g > before; " + testsupport::shell_quote(kKeyshow) +
                               "; st=$?; stty -g > after; echo $st > rc; echo SHELL-DONE; sleep 30";
    return std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c", script}, o);
  }
  // A file that is missing reads as an empty string, so comparing two files proves something only
  // if one is known to have content.
  std::string file(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(ExitTest, QTwiceEndsAndGivesTheTerminalBack) {
  SKIP_WITHOUT_TMUX();
  auto t = start();
  ASSERT_TRUE(t->wait_for_text("last key: none"));
  // Shows that keyshow did switch to the alternate screen, without which the "0" at the end would
  // prove nothing.
  EXPECT_EQ(t->query("#{alternate_on}"), "1");
  t->send_keys({"q", "q"});
  ASSERT_TRUE(t->wait_for_text("SHELL-DONE")) << t->capture().text();
  EXPECT_EQ(file("rc"), "0\n");
  // Two empty files would be equal as well.
  EXPECT_FALSE(file("before").empty());
  EXPECT_EQ(file("before"), file("after"));
  EXPECT_EQ(t->query("#{alternate_on}"), "0");
  EXPECT_EQ(t->query("#{cursor_flag}"), "1");
}

class SignalExit : public ExitTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalExit, GivesTheTerminalBackAndEndsByTheSignal) {
  SKIP_WITHOUT_TMUX();
  auto t = start();
  ASSERT_TRUE(t->wait_for_text("last key: none"));
  const std::string title = t->capture().row_text(1);
  // The session's own command is the shell, so the process to signal is read from the title
  // keyshow draws.
  const pid_t pid = number_after(title, "pid ");
  // number_after gives -1 when the title has no pid, and kill with -1 would signal every process
  // this user may signal.
  ASSERT_GT(pid, 0) << title;
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  ASSERT_TRUE(t->wait_for_text("SHELL-DONE")) << t->capture().text();
  // The shell reports a child ended by a signal as 128 plus its number, so SIGTERM, 15, gives 143.
  EXPECT_EQ(file("rc"), std::to_string(128 + GetParam()) + "\n");
  EXPECT_EQ(file("before"), file("after"));
  EXPECT_EQ(t->query("#{alternate_on}"), "0");
  EXPECT_EQ(t->query("#{cursor_flag}"), "1");
}

// Whatever is not SIGTERM or SIGHUP is named SIGINT, so another signal in the list needs its own
// name here, as test names must differ.
INSTANTIATE_TEST_SUITE_P(Signals, SignalExit, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
  return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGHUP ? "SIGHUP" : "SIGINT");
});

TEST(Size, SmallerTerminalShowsANoticeUntilLargeEnough) {
  SKIP_WITHOUT_TMUX();
  TmuxSession::Options o;
  o.cols = 60;
  o.rows = 20;
  TmuxSession t({kKeyshow}, o);
  ASSERT_TRUE(t.wait_for_text("needs a terminal of 80 x 25")) << t.capture().text();
  EXPECT_TRUE(t.capture().contains("This one is 60 x 20"));
  t.resize(100, 30);
  ASSERT_TRUE(t.wait_for_text("last key: none")) << t.capture().text();
  const ScreenCapture big = t.capture();
  EXPECT_EQ(big.row_text(3).substr(0, 35), "    0 1 2 3 4 5 6 7 8 9 A B C D E F") << "the screen sits at the top left";
  EXPECT_FALSE(big.contains("needs a terminal"));
  // One column short is already too small, and exactly 80 x 25 below is enough.
  t.resize(79, 25);
  ASSERT_TRUE(t.wait_for_text("This one is 79 x 25")) << t.capture().text();
  t.resize(80, 25);
  ASSERT_TRUE(t.wait_for_text("last key: none")) << t.capture().text();
  // Keys still work after all that.
  t.send_keys({"F7"});
  // F7 is 314 + 7 = 321.
  EXPECT_TRUE(t.wait_for_text("code 321 "));
}

}  // namespace
