/*
 * Keeps the samples and works out which stretch of time and which range of values a plot shows.
 * Samples come one by one through add() or all at once through take(). While a live plot follows,
 * the start of the window is computed from the newest sample; otherwise the stored start_ counts,
 * and clamp_start() holds it within the samples. Bounds, statistics and sample rate are worked out
 * on request from the samples in the window. Changes raise the generation, by which a view can
 * tell that it is out of date.
 */
#include "configurator/plot/plot_model.h"

#include <algorithm>
#include <cmath>

#include "configurator/plot/trace_styles.h"

namespace configurator::plot {

namespace {

// Fixed spans of the value scale: 2 to 200 000 (past the drive's 65 536 values).
std::vector<double> scale_spans() {
  std::vector<double> spans;
  // Gives 2, 5, 10, 20, 50 and so on up to 200 000 in rising order, on which step_scale relies;
  // the limits drop 1 and 500 000.
  for (double p = 1; p <= 100000; p *= 10)
    for (double m : {1.0, 2.0, 5.0})
      if (m * p >= 2 && m * p <= 200000) spans.push_back(m * p);
  return spans;
}

}  // namespace

const std::vector<int64_t>& window_widths() {
  // Built once, in rising order, as the binary search in zoom() needs.
  static const std::vector<int64_t> widths = [] {
    std::vector<int64_t> w;
    for (int64_t p = PlotModel::kNarrowest; p <= PlotModel::kWidest; p *= 10)
      for (int64_t m : {1, 2, 5})
        if (m * p <= PlotModel::kWidest) w.push_back(m * p);
    return w;
  }();
  return widths;
}

// The series keeps a place for each column, while traces_ is capped at kMaxTraces. The members are
// initialised in the header's order, so traces_ is ready when shown_ takes its size from it.
PlotModel::PlotModel(PlotSubject subject)
    : subject_(std::move(subject)),
      traces_(std::min(subject_.columns.size(), kMaxTraces)),
      series_(subject_.columns.size()),
      shown_(traces_, true) {}

void PlotModel::add(const jobs::WatchSample& sample) {
  const bool first = series_.empty();
  series_.add(sample);
  if (first) start_ = series_.micros(0);
  ++generation_;
}

// A record's window at first: all of it, just.
void PlotModel::take(SampleSeries series) {
  series_ = std::move(series);
  if (!series_.empty()) {
    const int64_t length = series_.micros(series_.size() - 1) - series_.micros(0);
    // A record of a single sample has length 0 and gets the narrowest window, 100 ms.
    window_ = std::clamp(length, kNarrowest, kWidest);
    start_ = series_.micros(0);
  }
  ++generation_;
}

// With a 20 s window and samples from 0 to 30 s, a following plot starts at 10 s. With samples up
// to 5 s it starts at the first one, and the right part of the window is still empty.
int64_t PlotModel::start() const {
  if (!following() || series_.empty()) return start_;
  const int64_t first = series_.micros(0), newest = series_.micros(series_.size() - 1);
  return std::max(first, newest - window_);
}

void PlotModel::set_paused(bool paused) {
  if (!subject_.live || paused == paused_) return;
  // This has to come before paused_ changes: once paused, start() returns start_ itself, which
  // would be an old value.
  if (paused) start_ = start();  // the window stays where it is
  paused_ = paused;
  ++generation_;
}

void PlotModel::zoom(int steps) {
  const auto& widths = window_widths();
  // A width between two steps (a record's, at first) is a step from either.
  const auto at = std::lower_bound(widths.begin(), widths.end(), window_);
  const bool on_a_step = at != widths.end() && *at == window_;
  // From 3 s the search finds 5 s. Zooming in counts from there and lands on 2 s; zooming out
  // counts from one step lower and lands on 5 s.
  const long from = static_cast<long>(at - widths.begin()) - (on_a_step || steps > 0 ? 0 : 1);
  const long index = std::clamp<long>(from - steps, 0, static_cast<long>(widths.size()) - 1);
  // Taken before window_ changes, since it is the middle of the old window that has to stay in
  // place.
  const int64_t middle = start() + window_ / 2;
  window_ = widths[static_cast<size_t>(index)];
  if (!following()) {
    start_ = middle - window_ / 2;
    clamp_start();
  }
  ++generation_;
}

void PlotModel::clamp_start() {
  if (series_.empty()) return;
  const int64_t first = series_.micros(0), last = series_.micros(series_.size() - 1);
  // The first sample wins over the last: when the window is longer than the samples, last -
  // window_ lies before the first, and the window starts at the first.
  start_ = std::max(first, std::min(start_, last - window_));
}

void PlotModel::scroll(int quarters) {
  if (following()) return;
  start_ += quarters * (window_ / 4);
  clamp_start();
  ++generation_;
}

void PlotModel::to_first() {
  if (following() || series_.empty()) return;
  start_ = series_.micros(0);
  ++generation_;
}

void PlotModel::to_last() {
  if (following() || series_.empty()) return;
  start_ = series_.micros(series_.size() - 1) - window_;
  clamp_start();
  ++generation_;
}

void PlotModel::set_automatic_scale() {
  // The two are set and cleared together, because value_bounds() reads middle_ whenever span_ is
  // set.
  span_.reset();
  middle_.reset();
  ++generation_;
}

void PlotModel::toggle(size_t t) {
  // Keys 1 to 9 arrive here however few traces there are; a number past the last does nothing.
  if (t >= shown_.size()) return;
  shown_[t] = !shown_[t];
  ++generation_;
}

std::optional<ValueBounds> PlotModel::data_bounds() const {
  std::optional<ValueBounds> b;
  const size_t from = first_in_window(), to = past_window();
  for (size_t t = 0; t < traces_; ++t) {
    if (!shown_[t]) continue;
    for (size_t i = from; i < to; ++i) {
      const auto v = series_.value(t, i);
      if (!v) continue;
      const double d = *v;
      if (!b)
        b = ValueBounds{d, d};
      else
        b = ValueBounds{std::min(b->low, d), std::max(b->high, d)};
    }
  }
  return b;
}

std::optional<ValueBounds> PlotModel::value_bounds() const {
  if (!span_) return data_bounds();
  return ValueBounds{*middle_ - *span_ / 2, *middle_ + *span_ / 2};
}

void PlotModel::step_scale(int direction) {
  static const std::vector<double> spans = scale_spans();
  // Without values the extent and middle are 0, and either direction gives the span 2 about 0,
  // that is -1 to 1.
  const std::optional<ValueBounds> now = span_ ? value_bounds() : data_bounds();
  const double extent = now ? now->high - now->low : 0;
  double middle = now ? (now->low + now->high) / 2 : 0;
  double span = 0;
  if (span_) {
    // An exact comparison of doubles works here because span_ is only ever set from this same
    // table.
    const auto at = std::find(spans.begin(), spans.end(), *span_);
    const long i = std::clamp<long>(static_cast<long>(at - spans.begin()) + direction, 0, static_cast<long>(spans.size()) - 1);
    span = spans[static_cast<size_t>(i)];
    middle = *middle_;
  } else if (direction > 0) {
    // The narrowest fixed span that holds what the automatic one showed.
    span = spans.back();
    for (double s : spans)
      if (s >= extent) {
        span = s;
        break;
      }
    // The middle is rounded to a tenth of the span. Values from 0 to 130 have extent 130 and
    // middle 65: the span becomes 200, the middle 60, and the scale runs from -40 to 160.
    middle = std::round(middle / (span / 10)) * (span / 10);
  } else {
    span = spans.front();
    // The list rises, so the last match is the widest span below the extent: 100 for an extent of
    // 130.
    for (double s : spans)
      if (s < extent) span = s;
    middle = std::round(middle / (span / 10)) * (span / 10);
  }
  span_ = span;
  middle_ = middle;
  ++generation_;
}

TraceStats PlotModel::stats(size_t t) const {
  TraceStats s;
  const size_t from = first_in_window(), to = past_window();
  for (size_t i = from; i < to; ++i) {
    const auto v = series_.value(t, i);
    if (!v) continue;
    // Overwritten on the way, so it ends as the last value present in the window, even if later
    // samples lack one for this trace.
    s.current = *v;
    s.least = s.least ? std::min(*s.least, *v) : *v;
    s.greatest = s.greatest ? std::max(*s.greatest, *v) : *v;
  }
  return s;
}

std::optional<double> PlotModel::sample_rate() const {
  const size_t from = first_in_window(), to = past_window();
  if (to < from + 2) return std::nullopt;
  const int64_t took = series_.micros(to - 1) - series_.micros(from);
  if (took <= 0) return std::nullopt;
  // Counts the intervals, not the samples: 101 samples over 10 s give 10 a second.
  return static_cast<double>(to - from - 1) * 1e6 / static_cast<double>(took);
}

}  // namespace configurator::plot
