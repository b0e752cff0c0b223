// keyshow: a look at the platform layer on a real terminal. Draws the 256
// characters of code page 437 and the DOS colours, and shows the key code of
// every key read. 'q' twice in a row ends it (Esc is one of the keys to try).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/posix/terminal.h"
#include "platform/tick_clock.h"

namespace {

namespace key = platform::key;

// The named ranges and the switch come before the generic tests, so a code listed there keeps its
// name even where it is below 32. Each function key block spans ten codes, so kF1 + 9 gives "F10".
std::string key_name(int code) {
  if (code >= key::kF1 && code < key::kF1 + 10) return "F" + std::to_string(code - key::kF1 + 1);
  if (code >= key::kShiftF1 && code < key::kShiftF1 + 10) return "Shift-F" + std::to_string(code - key::kShiftF1 + 1);
  if (code >= key::kCtrlF1 && code < key::kCtrlF1 + 10) return "Ctrl-F" + std::to_string(code - key::kCtrlF1 + 1);
  if (code >= key::kAltF1 && code < key::kAltF1 + 10) return "Alt-F" + std::to_string(code - key::kAltF1 + 1);
  switch (code) {
    case key::kBackspace: return "Backspace";
    case key::kTab: return "Tab";
    case key::kEnter: return "Enter";
    case key::kEsc: return "Esc";
    case key::kShiftTab: return "Shift-Tab";
    case key::kHome: return "Home";
    case key::kUp: return "Up";
    case key::kPgUp: return "PgUp";
    case key::kLeft: return "Left";
    case key::kRight: return "Right";
    case key::kEnd: return "End";
    case key::kDown: return "Down";
    case key::kPgDn: return "PgDn";
    case key::kIns: return "Ins";
    case key::kDel: return "Del";
    default: break;
  }
  if (code > 32 && code < 127) return std::string("'") + static_cast<char>(code) + "'";
  // Adding '@' (64) turns 1 into "Ctrl-A" and 26 into "Ctrl-Z"; 0 becomes "Ctrl-@".
  if (code < 32) return "Ctrl-" + std::string(1, static_cast<char>('@' + code));
  // Space (32) and 127 also end up as "char", having passed both tests above.
  return code < 256 ? "char" : "key";
}

// Draws the fixed screen once, then rewrites only rows 22 and 23 for each key. It keeps
// references, so the console and keyboard must outlive it.
class KeyShow {
 public:
  KeyShow(platform::Console& con, platform::Keyboard& kb) : con_(con), kb_(kb) {}

  void run() {
    draw();
    // Starts at 0 so that a first 'q' cannot end the loop. Any other key between two q's resets
    // the pair, and the second 'q' is still shown before the return.
    int last = 0;
    for (;;) {
      const uint16_t value = kb_.read();
      const int code = platform::code_of_bios_value(value);
      show(code, value);
      if (code == 'q' && last == 'q') return;
      last = code;
    }
  }

 private:
  void draw() {
    con_.window(1, 1, 80, 25);
    con_.textattr(0x07);
    con_.clrscr();
    con_.textattr(0x70);
    con_.cprintf(" keyshow  pid %d  code page 437, colours and key codes; q q quits", static_cast<int>(getpid()));
    con_.clreol();
    con_.textattr(0x07);
    con_.gotoxy(1, 3);
    con_.cprintf("    0 1 2 3 4 5 6 7 8 9 A B C D E F");
    for (int hi = 0; hi < 16; ++hi) {
      con_.gotoxy(2, 4 + hi);
      con_.cprintf("%X", hi);
      // Columns 5, 7 ... 35 line up with the header's digits: hi 4, lo 1 puts character 0x41, 'A',
      // at column 7 of row 8.
      for (int lo = 0; lo < 16; ++lo)
        con_.put_cell(5 + 2 * lo, 4 + hi, platform::Cell{static_cast<uint8_t>(hi * 16 + lo), 0x07});
    }
    // Foregrounds 0..15 on black, backgrounds 0..7 under white, and a blinking mark.
    con_.gotoxy(40, 4);
    con_.cprintf("fg");
    for (int fg = 0; fg < 16; ++fg) con_.put_cell(44 + 2 * fg, 4, platform::Cell{static_cast<uint8_t>('A' + fg), static_cast<uint8_t>(fg)});
    con_.gotoxy(40, 5);
    con_.cprintf("bg");
    // Stops at 7 because a background of 8 would set bit 7, the blink bit: 1 gives 0x1F, 8 would
    // give 0x8F.
    for (int bg = 0; bg < 8; ++bg)
      con_.put_cell(44 + 2 * bg, 5, platform::Cell{'#', static_cast<uint8_t>((bg << 4) | 0x0F)});
    con_.gotoxy(40, 6);
    con_.cprintf("blink");
    // 0x8E is the blink bit plus yellow (0x0E) on black; 0xF0 below is blink plus black on light
    // grey.
    con_.put_cell(46, 6, platform::Cell{'>', 0x8E});
    con_.put_cell(48, 6, platform::Cell{'>', 0xF0});
    con_.textattr(0x70);
    con_.gotoxy(1, 25);
    con_.cprintf(" Press keys to see their codes.  Ctrl-F then a digit: F-key alternatives");
    con_.clreol();
    con_.textattr(0x07);
    con_.gotoxy(1, 22);
    con_.cprintf("last key: none");
  }

  void show(int code, uint16_t value) {
    ++count_;
    history_.push_back(code);
    // Twelve codes of up to four digits take 8 + 12 * 5 = 68 columns, which fits the row.
    if (history_.size() > 12) history_.pop_front();
    con_.textattr(0x0E);
    con_.gotoxy(1, 22);
    con_.cprintf("last key: #%d code %d bios %04X %s", count_, code, value, key_name(code).c_str());
    // Clears what a longer previous line would leave behind.
    con_.clreol();
    con_.textattr(0x07);
    con_.gotoxy(1, 23);
    con_.cprintf("history:");
    for (int c : history_) con_.cprintf(" %d", c);
    con_.clreol();
    con_.gotoxy(1, 22);
  }

  platform::Console& con_;
  platform::Keyboard& kb_;
  int count_ = 0;
  std::deque<int> history_;
};

}  // namespace

int main() {
  platform::MonotonicTickClock clock;
  platform::Console console;
  try {
    // Declared inside the try block so that unwinding destroys it before a handler runs, and after
    // the console it watches.
    platform::Terminal terminal(clock);
    terminal.watch(console);
    KeyShow(console, terminal).run();
  } catch (const platform::TerminationRequested& t) {
    // The terminal is back; end as the signal would have.
    signal(t.signal, SIG_DFL);
    // With the default action restored, the parent sees a death by signal. The return is reached
    // only if the process survives: SIGINT (2) would give 130.
    raise(t.signal);
    return 128 + t.signal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyshow: %s\n", e.what());
    return 1;
  }
  return 0;
}
