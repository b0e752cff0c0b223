/*
 * Builds the short texts about a plot from the model's present state, keeping nothing between
 * calls.
 */
#include "configurator/plot/plot_texts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "configurator/plot/wall_time.h"

namespace configurator::plot {

std::string units_shown(const PlotModel& model) {
  std::string units;
  std::vector<std::string> seen;
  for (size_t t = 0; t < model.traces(); ++t) {
    const std::string& u = model.column(t).unit;
    if (!model.shown(t) || u.empty() || std::find(seen.begin(), seen.end(), u) != seen.end()) continue;
    seen.push_back(u);
    units += (units.empty() ? "" : ", ") + u;
  }
  return units;
}

std::string wall_range(const PlotModel& model, bool with_date, bool with_offset) {
  const SampleSeries& s = model.series();
  // Without a sample nothing ties the plot's time to the wall clock.
  if (s.empty()) return "";
  // The wall clock at the watch's start, as the first sample has it.
  const int64_t at_zero = s.wall_micros(0) - s.micros(0);
  const int64_t w = model.window();
  // Shorter windows get finer times: 5 s shows thousandths, 10 s tenths, 100 s whole seconds.
  const int decimals = w < 10000000 ? 3 : w < 100000000 ? 1 : 0;
  const int offset = model.subject().utc_offset_minutes;
  return format_wall_time(at_zero + model.start(), offset, with_date, decimals) + " - " +
         format_wall_time(at_zero + model.end(), offset, false, decimals) +
         (with_offset ? " " + format_offset(offset) : "");
}

std::string rate_text(const PlotModel& model) {
  const auto rate = model.sample_rate();
  if (!rate) return "- samples/s";
  char text[32];
  // Fewer decimals as the rate grows: 9.5 gives "9.50", 12.5 gives "12.5" and 250 gives "250".
  std::snprintf(text, sizeof text, "%.*f samples/s", *rate < 10 ? 2 : *rate < 100 ? 1 : 0, *rate);
  return text;
}

}  // namespace configurator::plot
