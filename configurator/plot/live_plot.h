// A live plot of one axis: the watch's sampler (Watcher) on the line, run on
// the program's one wait, each of its samples handed to the plot, and the
// plot's keys and view taken after every wake. It only looks: the orders are
// reads, a pause holds the view while the samples keep coming, and nothing
// is sent while the view cannot be seen (the notice of a small terminal).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configurator/jobs/job_options.h"
#include "configurator/jobs/wall_clock.h"
#include "platform/grid_screen.h"
#include "platform/keyboard.h"
#include "platform/microsecond_clock.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace configurator::plot {

struct LivePlotPlatform {
  platform::SerialOpener open_serial;
  platform::TickClock& clock;
  platform::MicrosecondClock& fine_clock;  // the samples' times
  platform::Waiter& waiter;                // keys and the line in one wait
  platform::Keyboard& keyboard;
  platform::GridScreen& screen;
  jobs::WallClock& wall;
  std::function<std::string()> picture_name;
  // True while the view is hidden behind a notice: the line is left alone.
  std::function<bool()> hidden;
};

struct LivePlotEnd {
  int status = 0;                     // the jobs' table
  std::string error;                  // why it ended otherwise than by the operator, for after the screen
  std::vector<std::string> pictures;  // written, as named to the operator
};

// Until the operator leaves (0), the line is lost (7), cannot be opened (4)
// or the axis does not answer (5).
LivePlotEnd run_live_plot(const jobs::JobOptions& options, LivePlotPlatform& platform);

}  // namespace configurator::plot
