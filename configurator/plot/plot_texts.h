// What the screen and the picture both say of a plot: the units of its
// traces, the wall-clock range of its window, its sample rate.
#pragma once

#include <string>

#include "configurator/plot/plot_model.h"

namespace configurator::plot {

// The units of the traces shown, each once: "rpm", "rpm, A"; "" for none.
std::string units_shown(const PlotModel& model);
// The wall-clock range of the window: "2027-01-04 20:31:05.100 - 20:31:15.100 +00:00".
std::string wall_range(const PlotModel& model, bool with_date, bool with_offset = true);
// "10.0 samples/s", "- samples/s".
std::string rate_text(const PlotModel& model);

}  // namespace configurator::plot
