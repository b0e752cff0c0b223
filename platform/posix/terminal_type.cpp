#include "platform/posix/terminal_type.h"

// term.h defines a macro for every capability name; it is kept to this file.
#include <curses.h>
#include <term.h>

#include <stdexcept>

#include "cli/printable_text.h"

namespace platform {

namespace {

enum class Lookup { kMissing, kCannotAddress, kUsable };

bool has_string(const char* cap) {
  char* s = tigetstr(cap);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

// Loads the description aside and drops it again: the library's current
// terminal is left as it was.
Lookup look_up(const std::string& name, int fd) {
  TERMINAL* const before = cur_term;
  int err = 0;
  if (setupterm(name.c_str(), fd, &err) != OK) {
    set_curterm(before);
    return Lookup::kMissing;
  }
  // A full screen needs both; a "dumb" or glass terminal has neither.
  const bool usable = has_string("cup") && has_string("clear");
  del_curterm(set_curterm(before));
  return usable ? Lookup::kUsable : Lookup::kCannotAddress;
}

}  // namespace

TerminalTypeChoice choose_terminal_type(const std::string& asked, std::span<const char* const> stand_ins, int fd) {
  const std::string shown = "\"" + cli::printable(asked) + "\"";
  switch (look_up(asked, fd)) {
    case Lookup::kUsable:
      return {asked, ""};
    case Lookup::kCannotAddress:
      throw std::runtime_error("terminal type " + shown + " cannot move the cursor or clear the screen");
    case Lookup::kMissing:
      break;
  }
  std::string tried;
  for (const char* stand_in : stand_ins) {
    if (look_up(stand_in, fd) == Lookup::kUsable)
      return {stand_in, "terminal type " + shown + " is unknown here; using " + stand_in};
    tried += std::string(tried.empty() ? "" : ", ") + stand_in;
  }
  throw std::runtime_error("terminal type " + shown + " is unknown here, and so is each of " + tried);
}

}  // namespace platform
