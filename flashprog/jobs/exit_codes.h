// The exit status of a flash job, by the table both programs' jobs share.
#pragma once

#include "platform/job_exit_status.h"

namespace flashprog::jobs {

enum ExitCode : int {
  kExitOk = platform::kJobDone,
  kExitMismatch = platform::kJobValuesDiffer,  // --verify: the flash differs from the file
  kExitUsage = platform::kJobBadUsage,         // bad options; nothing opened, nothing sent
  kExitFile = platform::kJobFileError,         // the firmware file cannot be read or is faulty, or -o cannot be written
  kExitPort = platform::kJobPortError,         // the line cannot be opened
  kExitNoMonitor = platform::kJobNoAnswer,     // no ACK to the monitor request, or no sound version reply after it
  kExitRefused = platform::kJobRefused,        // a block refused (NAK), or a block order not answered, after every try
  kExitLineLost = platform::kJobLineLost,      // the line went away during the job
  kExitInternal = platform::kJobInternal,      // a fault of this program
  kExitSignalBase = platform::kJobSignalBase,  // + the signal number: stopped by SIGINT, SIGTERM or SIGHUP
};

}  // namespace flashprog::jobs
