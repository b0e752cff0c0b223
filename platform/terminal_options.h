// How a program takes the terminal, one type for the POSIX terminal and the
// Windows console. The console takes its input and output from the process's
// own and has no size notice: it reads only what both have in common (the
// lines, the last screen) and the keys that end the program.
#pragma once

#include <string>
#include <vector>

#include "platform/key_codes.h"

namespace platform {

class LineService;

struct TerminalOptions {
  LineService* lines = nullptr;   // serviced in every wait; a wait ends on their news
  bool keep_last_screen = false;  // a normal end leaves the watched console on the normal screen
  // The keys that end the program, the only ones let through while the size
  // notice is up (so that the operator can leave), and their name there.
  std::vector<int> leave_keys = {key::kEsc};
  std::string leave_key_name = "Esc";
  // The POSIX terminal's descriptors and type.
  int in_fd = 0;
  int out_fd = 1;
  int notice_fd = 2;  // where the one-line note of a substituted terminal type goes
  std::string term;   // terminal type; empty: $TERM
};

}  // namespace platform
