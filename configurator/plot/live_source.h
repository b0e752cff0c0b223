// The samples of a watch of the drive as they come: the adapter between
// the watch's sampler, which runs on the program's one wait and hands on
// each sample, and the plot. The sampler is reached through its hooks only.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "configurator/plot/sample_source.h"

namespace configurator::plot {

struct LiveHooks {
  // The sampler's own work after a wake of the wait (answers read, the next
  // order queued); it hands on the samples it completes through push().
  std::function<void()> after_wake;
  // The tick by which the sampler needs the wait to end.
  std::function<std::optional<int32_t>()> deadline;
  // Paused: the sampler asks the drive nothing beyond what its record needs.
  std::function<void(bool paused)> pause;
};

class LiveSource : public SampleSource {
 public:
  // `utc_offset_minutes`: the local clock's, in which the wall clock is shown.
  LiveSource(std::vector<TraceColumn> columns, int axis, int utc_offset_minutes, LiveHooks hooks);

  // The sampler's callback for each sample it completes.
  void push(const jobs::WatchSample& sample) { waiting_.push_back(sample); }

  PlotSubject subject() const override;
  void deliver(PlotModel& model) override;
  std::optional<int32_t> deadline() const override;
  void pause(bool paused) override;

 private:
  std::vector<TraceColumn> columns_;
  int axis_;
  int utc_offset_minutes_;
  LiveHooks hooks_;
  std::vector<jobs::WatchSample> waiting_;
};

// The columns of a live plot of `numbers`: the parameters' built-in names
// as the parameter page shows them, runs of blanks made one.
std::vector<TraceColumn> live_columns(const std::vector<int>& numbers);

}  // namespace configurator::plot
