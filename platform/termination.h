// What a program's wait throws when it is asked from outside to end
// (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, the console
// closing): the program unwinds in order (files left as they were, the line
// let go) and ends with 128 + the signal's number.
#pragma once

#include <stdexcept>

namespace platform {

struct TerminationRequested : std::runtime_error {
  explicit TerminationRequested(int sig) : std::runtime_error("terminated by signal"), signal(sig) {}
  int signal;
};

}  // namespace platform
