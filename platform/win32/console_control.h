// Ctrl-C, Ctrl-Break, the console window's close button, logoff and
// shutdown, taken as the POSIX side takes SIGINT, SIGHUP and SIGTERM: the
// first request sets an event that the program's one wait watches, and the
// program unwinds on its own thread. A second request, or a program that has
// not ended within the grace time, ends the process with 128 + the signal,
// after the emergency hook (if any) gave the console back.
//
// The system calls the handler on a thread of its own with nothing but the
// kind of event, so what it touches is kept in this file, once per process;
// one StopRequests lives at a time (the terminal's or a job's).
#pragma once

#include <windows.h>

namespace platform::win32 {

class StopRequests {
 public:
  // Run, on the handler's thread, just before the process is ended by force.
  using Emergency = void (*)();

  // Throws std::runtime_error when the event cannot be made or another
  // StopRequests lives.
  explicit StopRequests(Emergency emergency = nullptr);
  ~StopRequests();  // later requests end the process at once
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // Set when a request comes (auto-reset).
  HANDLE event() const;
  // The signal standing for the first request (SIGINT, 1 for a hang-up,
  // SIGTERM), 0 while none came.
  int signal() const;
};

}  // namespace platform::win32
