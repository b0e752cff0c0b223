// What a program tells the terminal it takes over, the POSIX terminal or the
// Windows console: one set of options for both, so that the programs set
// them the same way everywhere.
#pragma once

#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace platform {

class LineService;

struct TerminalOptions {
  LineService* lines = nullptr;   // serviced in every wait; a wait ends on their news
  // A normal end leaves the watched console shown: on the terminal's normal
  // screen, in the console window.
  bool keep_last_screen = false;
  // The keys that end the program, the only ones let through while a notice
  // that the terminal is too small is up (so that the operator can leave),
  // and their name there. The Windows console gives the window its size
  // and shows no such notice.
  std::vector<int> leave_keys = {key::kEsc};
  std::string leave_key_name = "Esc";
  // A POSIX terminal's descriptors and type; the Windows console has none.
  int in_fd = 0;
  int out_fd = 1;
  int notice_fd = 2;  // where the one-line note of a substituted terminal type goes
  std::string term;   // terminal type; empty: $TERM
};

}  // namespace platform
