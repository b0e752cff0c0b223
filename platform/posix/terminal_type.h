// Which terminal description the real terminal is drawn with: the type asked
// for when this system has it, else a widely compatible stand-in. Looked up
// in terminfo only; nothing is written to the terminal.
#pragma once

#include <span>
#include <string>

namespace platform {

struct TerminalTypeChoice {
  std::string term;  // the type to draw with
  std::string note;  // one line for the operator when a stand-in was taken; empty otherwise
};

// Throws std::runtime_error when the type asked for cannot move the cursor
// or clear the screen, or when neither it nor any stand-in is known. `fd` is
// the terminal's (its size is all terminfo reads from it).
TerminalTypeChoice choose_terminal_type(const std::string& asked, std::span<const char* const> stand_ins, int fd);

}  // namespace platform
