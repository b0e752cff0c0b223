// The exit status of a flash job: 0 only when everything asked for was done
// and checked. A script tells the failures apart by these numbers, so they
// never change meaning.
#pragma once

namespace flashprog::jobs {

enum ExitCode : int {
  kExitOk = 0,
  kExitMismatch = 1,    // --verify: the flash differs from the file
  kExitUsage = 2,       // bad options; nothing opened, nothing sent
  kExitFile = 3,        // the firmware file cannot be read or is faulty, or -o cannot be written
  kExitPort = 4,        // the line cannot be opened
  kExitNoMonitor = 5,   // the monitor not reached: no ACK to the request, or no sound version reply after it
  kExitRefused = 6,     // a block refused (NAK), or an order not answered, after every try
  kExitLineLost = 7,    // the line went away during the job
  kExitInternal = 70,   // a fault of this program
  kExitSignalBase = 128,  // + the signal number: stopped by SIGINT, SIGTERM or SIGHUP
};

}  // namespace flashprog::jobs
