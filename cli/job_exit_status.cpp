/*
 * Puts the exit statuses of jobs into words: the table for --help and the names of signals. The
 * table is one literal, not built from JobExitStatus, so a status added or changed in the enum has
 * to be changed here by hand as well.
 */
#include "cli/job_exit_status.h"

#include <signal.h>

namespace cli {

// The examples in the last row are kJobSignalBase plus the numbers signal_name() knows: 128 + 1,
// 128 + 2 and 128 + 15.
const char* job_exit_status_help() {
  return "Exit status:\n"
         "  0      done: everything asked for was done and checked\n"
         "  1      values differ: the drive does not hold the file's values (its\n"
         "         parameters, or its flash); a restore then stored nothing\n"
         "  2      bad usage: nothing was opened or sent\n"
         "  3      file error: a file cannot be read or written, or is faulty (a bad\n"
         "         line, another axis's set); or the trace cannot be written\n"
         "  4      the line cannot be opened\n"
         "  5      no answer: the drive did not answer, after asking again, or its\n"
         "         flash monitor was not reached\n"
         "  6      refused: the flash monitor refused a block (NAK), or did not answer\n"
         "         a block or a block read, after every try\n"
         "  7      the line was lost during the job\n"
         "  70     a fault of this program\n"
         "  128+N  stopped by signal N (129 SIGHUP, 130 SIGINT, 143 SIGTERM)\n";
}

// By the POSIX numbers, which a Windows console's requests are given too
// (a closed console is a hang-up, which Windows' signal.h does not name).
std::string signal_name(int sig) {
  constexpr int kHangUp = 1;
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case kHangUp: return "SIGHUP";
    // A signal without a case keeps its number: 9 gives "signal 9".
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace cli
