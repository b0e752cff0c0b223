// The plot as a picture for a report: an SVG 1.1 file that a browser opens,
// with the title, the window's wall-clock range and length, the sample rate,
// a framed plot area with a grid, both axes with their numbers and units,
// one polyline a run of samples without a gap (a lone sample a dot), and a
// legend with each trace's current, least and greatest value. It shows what
// the screen shows: the window, the traces shown, the value scale.
#pragma once

#include <string>

#include "configurator/plot/plot_model.h"

namespace configurator::plot {

// The plot area of every picture, in its pixels.
struct SvgArea {
  double left, top, right, bottom;
};
inline constexpr SvgArea kSvgPlotArea{90, 70, 930, 400};
inline constexpr double kSvgWidth = 960;

std::string svg_of(const PlotModel& model);

// Written in one step, so that a failed write leaves the old file as it was.
// "" when done, else why not; `written_as` gets the name as written.
std::string write_svg_file(const std::string& path, const std::string& svg, std::string* written_as = nullptr);

}  // namespace configurator::plot
