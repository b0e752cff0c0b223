// Pseudo-terminal pairs: the simulated drive's end of a link, and test lines.
#pragma once

#include <string>

namespace platform {

class PseudoTerminal {
 public:
  // Opens a new pair: the master raw and non-blocking, the slave's path known.
  // Throws std::runtime_error with the reason on failure.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master_fd() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Keeps a slave descriptor open so that the master does not see a hang-up
  // while no program has the line open.
  void hold_slave_open();
  void release_slave();

 private:
  int master_ = -1;
  int held_slave_ = -1;
  std::string slave_path_;
};

}  // namespace platform
