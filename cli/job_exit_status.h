// How a job of 4700U or TARN ends, as a script sees it: one table of exit
// statuses for both programs' jobs, so that a script tells the outcomes
// apart by the same numbers whichever program it runs, and they never
// change meaning. The interactive programs keep their own (0, 1, 2, and
// 128 + the signal).
#pragma once

#include <string>

namespace cli {

enum JobExitStatus : int {
  kJobDone = 0,          // everything asked for was done and checked
  kJobValuesDiffer = 1,  // the drive does not hold the file's values (parameters, or the flash)
  kJobBadUsage = 2,      // bad options: nothing opened, nothing sent
  kJobFileError = 3,     // a file cannot be read or written, or is faulty; or the trace cannot be written
  kJobPortError = 4,     // the line cannot be opened
  kJobNoAnswer = 5,      // the drive, or its flash monitor, not reached: no answer, or none that proves it
  kJobRefused = 6,       // a block refused (NAK), or a block order not answered, after every try
  kJobLineLost = 7,      // the line went away during the job
  kJobInternal = 70,     // a fault of the program itself
  kJobSignalBase = 128,  // + the signal number: stopped by SIGINT, SIGTERM or SIGHUP
};

// The table as both programs' --help end it: "Exit status:" and one entry a line.
const char* job_exit_status_help();

// A signal by its name ("SIGINT"), as the line that says a job was stopped gives it.
std::string signal_name(int sig);

}  // namespace cli
