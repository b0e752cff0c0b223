// What a job's wait throws when SIGINT, SIGTERM or SIGHUP asks the job to
// stop: the job unwinds (the line closed, DTR and RTS dropped) and ends
// with the signal's own exit code.
#pragma once

#include <stdexcept>

namespace flashprog::jobs {

struct StopSignal : std::runtime_error {
  explicit StopSignal(int sig) : std::runtime_error("stopped by a signal"), signal(sig) {}
  int signal;
};

}  // namespace flashprog::jobs
