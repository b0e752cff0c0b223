// What the terminal painter uses of a terminal description, read once from
// terminfo: its strings (their padding left out: a terminal emulator needs
// none), flags and numbers.
#pragma once

#include <string>

namespace platform {

struct TerminalCapabilities {
  std::string smcup, rmcup, clear, cup, hpa, cuf, cuf1, home;
  std::string sgr0, bold, blink, rev, setaf, setab, setf, setb;
  std::string smacs, rmacs, enacs, acsc;
  std::string cnorm, civis, rmkx, rmir, smam, rmam, bel, flash;
  bool am = false, xenl = false, msgr = false;
  int colors = 0, pairs = 0;

  // The description of terminal type `term`; the library's current terminal
  // stays as it was. Throws std::runtime_error when terminfo has none.
  // `fd`: the terminal (terminfo looks at its size).
  static TerminalCapabilities load(const std::string& term, int fd);
};

// A capability string with its parameters put in and its padding left out;
// empty when `cap` is.
std::string expand(const std::string& cap, int p1 = 0, int p2 = 0);

}  // namespace platform
