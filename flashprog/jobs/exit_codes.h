// The exit status of a flash job, by the table both programs' jobs share.
#pragma once

#include "cli/job_exit_status.h"

namespace flashprog::jobs {

enum ExitCode : int {
  kExitOk = cli::kJobDone,
  kExitMismatch = cli::kJobValuesDiffer,  // --verify: the flash differs from the file
  kExitUsage = cli::kJobBadUsage,         // bad options; nothing opened, nothing sent
  kExitFile = cli::kJobFileError,         // the firmware file cannot be read or is faulty, or -o cannot be written
  kExitPort = cli::kJobPortError,         // the line cannot be opened
  kExitNoMonitor = cli::kJobNoAnswer,     // no ACK to the monitor request, or no sound version reply after it
  kExitRefused = cli::kJobRefused,        // a block refused (NAK), or a block order not answered, after every try
  kExitLineLost = cli::kJobLineLost,      // the line went away during the job
  kExitInternal = cli::kJobInternal,      // a fault of this program
  kExitSignalBase = cli::kJobSignalBase,  // + the signal number: stopped by SIGINT, SIGTERM or SIGHUP
};

}  // namespace flashprog::jobs
