// What a plot shows, apart from how: the samples, the window of time (its
// width in steps of 1, 2 and 5, a record's whole length at first; where it stands, whether it follows the
// newest sample), which traces show, the value scale (automatic, or fixed
// spans of 1, 2 and 5), and each trace's current, least and greatest value
// and the sample rate within the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "configurator/plot/sample_series.h"

namespace configurator::plot {

// What a source says of its samples before the first.
struct PlotSubject {
  std::vector<TraceColumn> columns;
  std::string title;            // "run3.csv, axis 1", "axis 1, live"
  bool live = false;            // samples go on coming
  int utc_offset_minutes = 0;   // the wall clock is shown in it
};

struct TraceStats {
  std::optional<int32_t> current, least, greatest;
};

struct ValueBounds {
  double low, high;
};

class PlotModel {
 public:
  // The window's widths, in microseconds: 100 ms to 100 000 s.
  static constexpr int64_t kNarrowest = 100000, kWidest = 100000LL * 1000000;
  static constexpr int64_t kLiveWindow = 20LL * 1000000;  // a live plot begins with 20 s

  explicit PlotModel(PlotSubject subject);

  const PlotSubject& subject() const { return subject_; }
  // The traces: the subject's columns, at most kMaxTraces of them.
  size_t traces() const { return traces_; }
  const TraceColumn& column(size_t t) const { return subject_.columns[t]; }
  // Columns past the last trace, left out.
  size_t columns_left_out() const { return subject_.columns.size() - traces_; }

  const SampleSeries& series() const { return series_; }
  void add(const jobs::WatchSample& sample);
  void take(SampleSeries series);  // all of a record at once

  // The window of time, in microseconds since the watch began.
  int64_t window() const { return window_; }
  int64_t start() const;
  int64_t end() const { return start() + window_; }
  // A live plot that is not paused keeps its newest sample at the right.
  bool following() const { return subject_.live && !paused_; }
  bool paused() const { return paused_; }
  void set_paused(bool paused);
  // Narrower by `steps` (wider when negative): a window that follows keeps
  // its right edge, any other its middle.
  void zoom(int steps);
  // By quarters of the window (a record, or a paused live plot), never past
  // the first or the last sample.
  void scroll(int quarters);
  void to_first();
  void to_last();

  bool shown(size_t t) const { return t < shown_.size() && shown_[t]; }
  void toggle(size_t t);

  bool automatic_scale() const { return !span_; }
  std::optional<double> scale_span() const { return span_; }
  void set_automatic_scale();
  // A fixed span one step wider or narrower than the one shown, about the
  // same middle.
  void widen_scale() { step_scale(+1); }
  void narrow_scale() { step_scale(-1); }
  // Automatic: the least and greatest value of the traces shown in the
  // window (nullopt when there is none); fixed: the span about its middle.
  std::optional<ValueBounds> value_bounds() const;

  TraceStats stats(size_t t) const;
  // Samples a second within the window; nullopt with fewer than two.
  std::optional<double> sample_rate() const;
  // The samples in the window, first and past the last.
  size_t first_in_window() const { return series_.first_at_or_after(start()); }
  size_t past_window() const { return series_.first_after(end()); }

  // Bumped by every change of what the plot shows.
  uint64_t generation() const { return generation_; }

 private:
  void step_scale(int direction);
  void clamp_start();
  std::optional<ValueBounds> data_bounds() const;

  PlotSubject subject_;
  size_t traces_;
  SampleSeries series_;
  int64_t window_ = kLiveWindow;
  int64_t start_ = 0;  // when the window does not follow
  bool paused_ = false;
  std::vector<bool> shown_;
  std::optional<double> span_, middle_;  // a fixed scale
  uint64_t generation_ = 0;
};

// The widths of the window, narrowest first.
const std::vector<int64_t>& window_widths();

}  // namespace configurator::plot
