// The plot on a grid of any size from 80 x 24 up: a header (what is
// plotted, the window's wall-clock range, the sample rate, paused or live),
// a legend line a trace (its key, colour, name, current, least and greatest
// value), the traces in their frame with a value axis (numbers and units) at
// the left and a time axis under it, and the keys on the bottom row.
#pragma once

#include <cstdint>
#include <string>

#include "configurator/plot/axis_ticks.h"
#include "configurator/plot/plot_model.h"
#include "platform/grid_screen.h"

namespace configurator::plot {

// Where the parts of the plot lie, 1-based.
struct PlotLayout {
  int cols = 0, rows = 0;
  int legend_top = 2;
  int frame_left = 0, frame_right = 0, frame_top = 0, frame_bottom = 0;
  int time_row = 0, key_row = 0;
  int inner_left() const { return frame_left + 1; }
  int inner_top() const { return frame_top + 1; }
  int inner_cols() const { return frame_right - frame_left - 1; }
  int inner_rows() const { return frame_bottom - frame_top - 1; }
};

// The rows for `traces` legend lines; the columns once the value axis's
// numbers are `margin` wide.
PlotLayout plot_layout(int cols, int rows, size_t traces, int margin);

class PlotScreen : public platform::GridView {
 public:
  PlotScreen(const PlotModel& model, platform::GridGlyphs glyphs) : model_(model), glyphs_(glyphs) {}

  // A line for the operator in place of the header until cleared ("" clears it).
  void set_message(std::string message);
  const std::string& message() const { return message_; }

  void draw(platform::TextGrid& grid) override;

  // What the last draw laid out and showed.
  const PlotLayout& layout() const { return layout_; }
  const Axis& value_axis_shown() const { return value_axis_; }
  const Axis& time_axis_shown() const { return time_axis_; }

 private:
  void draw_header(platform::TextGrid& grid) const;
  void draw_legend(platform::TextGrid& grid) const;
  void draw_frame(platform::TextGrid& grid) const;
  void draw_traces(platform::TextGrid& grid) const;
  void draw_value_axis(platform::TextGrid& grid) const;
  void draw_time_axis(platform::TextGrid& grid) const;
  void draw_keys(platform::TextGrid& grid) const;

  const PlotModel& model_;
  platform::GridGlyphs glyphs_;
  std::string message_;
  PlotLayout layout_;
  Axis value_axis_, time_axis_;
  // What the grid holds: drawn again only when one of them changes.
  uint64_t drawn_generation_ = 0;
  int drawn_cols_ = -1, drawn_rows_ = -1;
  bool message_changed_ = true;
};

}  // namespace configurator::plot
