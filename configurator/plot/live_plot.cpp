/*
 * Opens and sets up the serial line, then lets the watcher's loop drive a plot program until one
 * of the two ends. Each sample goes by LiveSource::push into the source's waiting list, and the
 * program's next step() moves that list into its model before it takes the keys. The hooks of the
 * source are left empty here because the watcher does its own work and waiting. Once the line is
 * set up, the port is reset after the loop, and the pictures written are reported however the
 * watch ended.
 */
#include "configurator/plot/live_plot.h"

#include <ctime>
#include <optional>

#include "cli/job_exit_status.h"
#include "configurator/jobs/watcher.h"
#include "configurator/plot/live_source.h"
#include "configurator/plot/plot_program.h"
#include "configurator/plot/wall_time.h"
#include "configurator/serial/ibmcom.h"

namespace configurator::plot {

namespace {

// Why the watch ended, when the operator did not end it.
LivePlotEnd ended(jobs::WatchEnd end, const jobs::Watcher& watcher, IbmCom& com, int port) {
  LivePlotEnd e;
  if (end == jobs::WatchEnd::kLineLost) {
    e.status = cli::kJobLineLost;
    e.error = com.lost_reason(port);
    if (e.error.empty()) e.error = com.device_path(port) + ": the line was lost";
  } else if (end == jobs::WatchEnd::kNoAnswer) {
    e.status = cli::kJobNoAnswer;
    e.error = "axis " + std::to_string(watcher.silent_axis()) + ": no answer";
    if (watcher.silent_axis_answered())
      e.error += " for " + std::to_string(jobs::Watcher::kSilentLimitUs / 1'000'000) + " s";
  }
  return e;
}

}  // namespace

LivePlotEnd run_live_plot(const jobs::JobOptions& o, LivePlotPlatform& p) {
  IbmCom com(p.open_serial);
  if (!o.device_path.empty()) com.set_device_path(o.port, o.device_path);
  if (com.init_port(o.port, o.baud_code, 'n', 8, 1) != 1 || com.init_handl(o.port) == 0) {
    // The reason is copied before the reset below, so that it tells of the failed setup whatever
    // the reset does to the port's state.
    const std::string why = com.last_error().empty() ? com.device_path(o.port) + ": cannot set the line" : com.last_error();
    com.reset_port(o.port);
    return LivePlotEnd{cli::kJobPortError, why, {}};
  }
  com.init_buffer_out(o.port);

  const int axis = o.axes.front();
  // The sampler drives the wait; the plot's hooks are its step, and a pause
  // asks nothing of the line: the samples keep coming into the plot's record.
  LiveSource source(live_columns(o.plot_parameters), axis, local_offset_minutes(std::time(nullptr)), LiveHooks{});
  PlotProgram program({p.keyboard, p.waiter, p.screen, p.picture_name}, source);
  jobs::Watcher watcher(jobs::JobLine{com, o.port, jobs::baud_rate(o.baud_code), p.clock, p.waiter}, p.fine_clock,
                        p.wall);
  const jobs::WatchPlan plan{{axis}, o.plot_parameters, 0, 0, 0};
  LivePlotEnd end;
  // A leave key already waiting ends the plot here: the watcher is not run, and `end` keeps status
  // 0.
  bool left = !program.step();  // shown before the first order goes
  if (!left) {
    const jobs::WatchEnd how = watcher.run(
        plan,
        [&](const jobs::WatchSample& s) {
          source.push(s);
          return true;
        },
        [&] {
          left = !program.step();
          return !left;
        },
        p.hidden);
    // `left` tells the operator's leaving from an end of the watcher's own; only the latter has a
    // status and an error to look up.
    if (!left) end = ended(how, watcher, com, o.port);
  }
  com.reset_port(o.port);
  end.pictures = program.pictures();
  return end;
}

}  // namespace configurator::plot
