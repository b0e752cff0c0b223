/*
 * Copies terminfo entries into plain strings, flags and numbers, so that later use needs no loaded
 * description. Loading makes the requested type the library's current terminal, queries it by
 * capability name, then puts the previous one back. The lookups depend on that global state, so
 * they must run between setupterm and the restore. Parameters are filled in later, from the copied
 * strings.
 */
#include "platform/posix/terminal_capabilities.h"

// term.h defines a macro for every capability name; it is kept to this file.
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>

#include <algorithm>
#include <stdexcept>

#include "cli/printable_text.h"

namespace platform {

namespace {

// Padding ("$<5>", "$<100/>") is for real terminals' timing; an emulator
// takes the bytes at once.
std::string without_padding(const char* s) {
  std::string out;
  for (const char* p = s; *p; ++p) {
    // "ab$<5>cd" comes out as "abcd"; an unclosed "$<" drops the rest of the string.
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p;
      while (*end && *end != '>') ++end;
      if (!*end) break;
      // Stops on the '>', which the loop's own ++p then steps over.
      p = end;
      continue;
    }
    out += *p;
  }
  return out;
}

std::string string_cap(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr gives null for an absent capability and -1 for a name that is not a string one; both
  // become empty.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return without_padding(s);
}

}  // namespace

TerminalCapabilities TerminalCapabilities::load(const std::string& term, int fd) {
  TERMINAL* const before = cur_term;
  int err = 0;
  // With a null err pointer setupterm would print a message and exit the process instead of
  // returning.
  if (setupterm(term.c_str(), fd, &err) != OK) {
    set_curterm(before);
    throw std::runtime_error("no terminfo description of terminal type " + cli::printable(term));
  }
  TerminalCapabilities c;
  c.smcup = string_cap("smcup");
  c.rmcup = string_cap("rmcup");
  c.clear = string_cap("clear");
  c.cup = string_cap("cup");
  c.hpa = string_cap("hpa");
  c.cuf = string_cap("cuf");
  c.cuf1 = string_cap("cuf1");
  c.home = string_cap("home");
  c.sgr0 = string_cap("sgr0");
  c.bold = string_cap("bold");
  c.blink = string_cap("blink");
  c.rev = string_cap("rev");
  c.setaf = string_cap("setaf");
  c.setab = string_cap("setab");
  c.setf = string_cap("setf");
  c.setb = string_cap("setb");
  c.smacs = string_cap("smacs");
  c.rmacs = string_cap("rmacs");
  c.enacs = string_cap("enacs");
  c.acsc = string_cap("acsc");
  c.cnorm = string_cap("cnorm");
  c.civis = string_cap("civis");
  c.rmkx = string_cap("rmkx");
  c.rmir = string_cap("rmir");
  c.smam = string_cap("smam");
  c.rmam = string_cap("rmam");
  c.bel = string_cap("bel");
  c.flash = string_cap("flash");
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  c.msgr = tigetflag("msgr") > 0;
  // tigetnum is negative when the number is absent, which counts as 0 here.
  c.colors = std::max(0, tigetnum("colors"));
  c.pairs = std::max(0, tigetnum("pairs"));
  // set_curterm returns the terminal it replaces, so the loaded one is freed only after `before`
  // is current again.
  del_curterm(set_curterm(before));
  return c;
}

std::string expand(const std::string& cap, int p1, int p2) {
  if (cap.empty()) return {};
  // A cup of "\E[%i%p1%d;%p2%dH" with 4 and 9 gives row 5, column 10: %i adds one to both.
  const char* s = tiparm(cap.c_str(), p1, p2);
  return s ? without_padding(s) : std::string();
}

}  // namespace platform
