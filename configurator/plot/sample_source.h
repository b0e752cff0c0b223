// Where a plot's samples come from: a record read before the plot began, or
// a watch of the drive. The plot only looks: a source sends the drive no
// order, and while the plot is paused a live one asks it nothing beyond what
// its record needs.
#pragma once

#include <cstdint>
#include <optional>

#include "configurator/plot/plot_model.h"

namespace configurator::plot {

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  virtual PlotSubject subject() const = 0;
  // After every wake of the program's wait, and once before the first: the
  // samples that came since go into `model`.
  virtual void deliver(PlotModel& model) = 0;
  // The tick by which the wait must end for the source; nullopt: a key, or
  // news from the line, is soon enough.
  virtual std::optional<int32_t> deadline() const = 0;
  virtual void pause(bool paused) = 0;
};

}  // namespace configurator::plot
