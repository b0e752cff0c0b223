// The frame every job of both programs runs in, written once: the line's
// --trace taken out of the command line before the job's own options are
// read, and its file made only once they are all found good (help and the
// version go on no line and make none); the line service, the clocks and
// the one wait the job runs on; a fault of the program told as one; the
// trace's last word said when the line has closed. Standard output and
// error are the job's; nothing here draws on a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/microsecond_clock.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace platform {

// What a job runs on.
struct LineJobPlatform {
  SerialOpener open_serial;
  TickClock& clock;
  MicrosecondClock& fine_clock;  // for the seconds a report gives
  Waiter& waiter;
};

// The job's options as read: why they are refused (empty when good), and,
// when they are good, whether the job goes on the line and asks for JSON.
struct CheckedJobLine {
  std::string error;
  bool on_the_line = true;
  bool json = false;
};

struct LineJob {
  std::string program;  // "4700U", "TARN": the first word of every message
  // Reads the job's own options, the trace's taken out.
  std::function<CheckedJobLine(const std::vector<std::string>& args)> check;
  // The job, once its line is found good. `platform` makes what the job
  // runs on at its first call, so that a job can refuse a faulty file
  // before it takes the program's signals; returns the exit status.
  std::function<int(const std::function<LineJobPlatform&()>& platform)> run;
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

int run_line_job(std::vector<std::string> args, const LineJob& job);

}  // namespace platform
