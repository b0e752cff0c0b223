/*
 * Builds a plot's picture as SVG text and, in a separate step, puts finished text into a file.
 * svg_of asks for both axes once, then appends the elements in painting order, since SVG draws
 * later ones over earlier ones. For each shown trace it calls trace_runs, which splits the samples
 * at gaps, maps them to pixels and thins long runs. The grid lines and the samples are placed by
 * the same formulas on the same value axis, so a change to one mapping must be made in the other.
 */
#include "configurator/plot/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "configurator/plot/axis_ticks.h"
#include "configurator/plot/plot_texts.h"
#include "configurator/plot/trace_styles.h"
#include "platform/cp437.h"
#include "platform/safe_file_writer.h"
#include "platform/text_grid.h"

namespace configurator::plot {

namespace {

constexpr SvgArea kArea = kSvgPlotArea;
// The 70 clears the time labels 18 below the frame and the axis title 40 below it; the first
// legend baseline is at 470.
constexpr double kLegendTop = kArea.bottom + 70, kLegendLine = 22;
constexpr int kValueTicks = 9, kTimeTicks = 11;
// Past this many samples a pixel's column, each column keeps its first,
// least, greatest and last: the same line, a smaller file.
constexpr size_t kSamplesPerPixel = 4;

// Text from outside (a name from the record) as XML character data.
std::string xml_text(const std::string& utf8) {
  std::string out;
  for (const char32_t ch : platform::grid_characters(utf8)) {
    switch (ch) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      case U'\'': out += "&apos;"; break;
      default: platform::cp437::append_utf8(out, ch);
    }
  }
  return out;
}

// Two decimals with the trailing zeros cut: 12.50 gives 12.5 and 90.00 gives 90. The decimal point
// stops the loop before it reaches zeros of the whole part, so 100.00 stays 100. A tiny negative
// such as -0.001 prints as -0.00 and ends as 0.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

struct Point {
  double x, y;
};

// A run's points, thinned where it holds more samples than pixels.
std::vector<Point> thinned(const std::vector<Point>& run) {
  const double pixels = kArea.right - kArea.left;
  // The area is 840 pixels wide, so a run of up to 3360 samples is returned as it is.
  if (run.size() <= static_cast<size_t>(pixels) * kSamplesPerPixel) return run;
  std::vector<Point> out;
  size_t begin = 0;
  while (begin < run.size()) {
    const double column = std::floor(run[begin].x);
    size_t end = begin, least = begin, greatest = begin;
    while (end < run.size() && std::floor(run[end].x) == column) {
      // Pixels grow downwards: the least value has the greatest y.
      if (run[end].y > run[least].y) least = end;
      if (run[end].y < run[greatest].y) greatest = end;
      ++end;
    }
    // One sample can fill several of these roles, and unique drops only neighbours, so the indexes
    // are sorted first; that also keeps the points in sample order. A column of samples 4 to 9
    // with its least at 7 and greatest at 5 keeps 4, 5, 7, 9.
    std::vector<size_t> keep = {begin, least, greatest, end - 1};
    std::sort(keep.begin(), keep.end());
    keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
    for (size_t k : keep) out.push_back(run[k]);
    begin = end;
  }
  return out;
}

void trace_runs(const PlotModel& model, size_t t, const Axis& values, std::string& out) {
  const SampleSeries& s = model.series();
  const double start = static_cast<double>(model.start()), window = static_cast<double>(model.window());
  const size_t from = model.first_in_window(), to = model.past_window();
  // One sample beyond each end of the window is taken too, where there is one, so that the line
  // runs on to the frame; the clip path cuts off what lies outside.
  const size_t first = from > 0 ? from - 1 : 0, last = std::min(to + 1, s.size());
  const char* colour = trace_style(t).svg;
  std::vector<Point> run;
  auto flush = [&] {
    // A polyline of one point would show nothing, hence the dot. It names its own fill because the
    // group around it sets none; the polyline takes its stroke from the trace's group.
    if (run.size() == 1) {
      out += "<circle cx=\"" + num(run[0].x) + "\" cy=\"" + num(run[0].y) + "\" r=\"2\" fill=\"" + colour +
             "\" stroke=\"none\"/>\n";
    } else if (run.size() > 1) {
      out += "<polyline points=\"";
      bool first_point = true;
      for (const Point& p : thinned(run)) {
        if (!first_point) out += ' ';
        first_point = false;
        out += num(p.x) + "," + num(p.y);
      }
      out += "\"/>\n";
    }
    run.clear();
  };
  for (size_t i = first; i < last; ++i) {
    const auto v = s.value(t, i);
    // A missing value ends the run, so no line is drawn across the gap.
    if (!v) {
      flush();
      continue;
    }
    // With a window of 2000000 microseconds from 0, a sample at 500000 lands at 90 + 0.25 * 840 =
    // 300.
    const double x = kArea.left + (static_cast<double>(s.micros(i)) - start) / window * (kArea.right - kArea.left);
    // Measured down from the top, where the axis has its high end: on an axis of 0 to 100, the
    // value 25 lands at 70 + 0.75 * 330 = 317.5.
    const double y = kArea.top + (values.high - *v) / (values.high - values.low) * (kArea.bottom - kArea.top);
    run.push_back({x, y});
  }
  // A run that reaches the last sample has no gap after it to flush it.
  flush();
}

std::string stat(std::optional<int32_t> v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

std::string svg_of(const PlotModel& model) {
  std::vector<size_t> shown;
  for (size_t t = 0; t < model.traces(); ++t)
    if (model.shown(t)) shown.push_back(t);
  // Room for one legend line stays even when no trace is shown: 470 + 22 + 10 = 502.
  const double height = kLegendTop + static_cast<double>(std::max<size_t>(shown.size(), 1)) * kLegendLine + 10;
  // Without bounds the axis is asked for 0 to 1, so that the low and high it starts from still
  // differ.
  const auto bounds = model.value_bounds().value_or(ValueBounds{0, 1});
  const Axis values = value_axis(bounds.low, bounds.high, kValueTicks, model.automatic_scale());
  const Axis times = time_axis(model.start(), model.end(), kTimeTicks);
  const std::string title = "4700U plot: " + model.subject().title;
  char length[32];
  std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(model.window()) / 1e6);
  const std::string range = wall_range(model, true) + ", " + length + ", " + rate_text(model);

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + num(kSvgWidth) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(kSvgWidth) + " " + num(height) +
         "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
  out += "<title>" + xml_text(title) + "</title>\n";
  out += "<desc>" + xml_text(range) + "</desc>\n";
  out += "<defs><clipPath id=\"plot-area\"><rect x=\"" + num(kArea.left) + "\" y=\"" + num(kArea.top) +
         "\" width=\"" + num(kArea.right - kArea.left) + "\" height=\"" + num(kArea.bottom - kArea.top) +
         "\"/></clipPath></defs>\n";
  out += "<rect x=\"0\" y=\"0\" width=\"" + num(kSvgWidth) + "\" height=\"" + num(height) + "\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + num(kArea.left) + "\" y=\"26\" font-size=\"16\" font-weight=\"bold\">" + xml_text(title) +
         "</text>\n";
  out += "<text id=\"time-range\" x=\"" + num(kArea.left) + "\" y=\"48\">" + xml_text(range) + "</text>\n";

  // The grid and the numbers of both axes.
  out += "<g id=\"value-axis\" text-anchor=\"end\">\n";
  for (const Tick& t : values.ticks) {
    const double y = kArea.top + (values.high - t.at) / (values.high - values.low) * (kArea.bottom - kArea.top);
    out += "<line x1=\"" + num(kArea.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(kArea.right) + "\" y2=\"" +
           num(y) + "\" stroke=\"#dddddd\"/>\n";
    out += "<text x=\"" + num(kArea.left - 6) + "\" y=\"" + num(y + 4) + "\">" + xml_text(t.label) + "</text>\n";
  }
  const std::string units = units_shown(model);
  const double middle = (kArea.top + kArea.bottom) / 2;
  out += "<text x=\"24\" y=\"" + num(middle) + "\" text-anchor=\"middle\" transform=\"rotate(-90 24 " + num(middle) +
         ")\">" + xml_text(units.empty() ? "value" : "value (" + units + ")") + "</text>\n";
  out += "</g>\n<g id=\"time-axis\" text-anchor=\"middle\">\n";
  // Tick positions are compared in seconds here, while trace_runs works in microseconds.
  const double start = static_cast<double>(model.start()) / 1e6, window = static_cast<double>(model.window()) / 1e6;
  for (const Tick& t : times.ticks) {
    const double x = kArea.left + (t.at - start) / window * (kArea.right - kArea.left);
    // The grid has no clip path, so ticks outside the frame are dropped here; the 0.01 keeps a
    // tick on the edge that rounding has moved slightly.
    if (x < kArea.left - 0.01 || x > kArea.right + 0.01) continue;
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(kArea.top) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(kArea.bottom) + "\" stroke=\"#dddddd\"/>\n";
    out += "<text x=\"" + num(x) + "\" y=\"" + num(kArea.bottom + 18) + "\">" + xml_text(t.label) + "</text>\n";
  }
  out += "<text x=\"" + num((kArea.left + kArea.right) / 2) + "\" y=\"" + num(kArea.bottom + 40) + "\">time (" +
         times.unit + " since the watch began)</text>\n</g>\n";
  out += "<rect x=\"" + num(kArea.left) + "\" y=\"" + num(kArea.top) + "\" width=\"" + num(kArea.right - kArea.left) +
         "\" height=\"" + num(kArea.bottom - kArea.top) + "\" fill=\"none\" stroke=\"#000000\"/>\n";

  // The first trace last: it is on top, as on the screen.
  out += "<g id=\"traces\" clip-path=\"url(#plot-area)\" fill=\"none\" stroke-width=\"1.5\" stroke-linejoin=\"round\">\n";
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    // Number and colour come from the trace's index in the model, not its place among those shown,
    // so hiding one trace leaves the others' ids and colours alone.
    out += "<g id=\"trace-" + std::to_string(*it + 1) + "\" stroke=\"" + trace_style(*it).svg + "\">\n<title>" +
           xml_text(model.column(*it).label()) + "</title>\n";
    trace_runs(model, *it, values, out);
    out += "</g>\n";
  }
  out += "</g>\n<g id=\"legend\">\n";
  double y = kLegendTop;
  for (size_t t : shown) {
    const TraceStats s = model.stats(t);
    const std::string& unit = model.column(t).unit;
    const std::string text = model.column(t).label() + ": now " + stat(s.current) + ", min " + stat(s.least) +
                             ", max " + stat(s.greatest) + (unit.empty() ? "" : " " + unit);
    out += "<line x1=\"" + num(kArea.left) + "\" y1=\"" + num(y - 4) + "\" x2=\"" + num(kArea.left + 24) +
           "\" y2=\"" + num(y - 4) + "\" stroke=\"" + trace_style(t).svg + "\" stroke-width=\"3\"/>\n";
    out += "<text x=\"" + num(kArea.left + 32) + "\" y=\"" + num(y) + "\">" + xml_text(text) + "</text>\n";
    y += kLegendLine;
  }
  out += "</g>\n</svg>\n";
  return out;
}

std::string write_svg_file(const std::string& path, const std::string& svg, std::string* written_as) {
  platform::SafeFileWriter w;
  if (!w.open(path)) return w.error();
  if (!w.reserve(svg.size())) return w.error();
  w.write(svg);
  if (!w.commit()) return w.error();
  // Set only after the commit, so a failed write leaves the caller's string as it was.
  if (written_as) *written_as = w.name();
  return "";
}

}  // namespace configurator::plot
