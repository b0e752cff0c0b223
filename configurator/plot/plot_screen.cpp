/*
 * Draws the whole plot into a text grid, but only when something it shows has changed. draw()
 * compares the model's generation, the grid's size and the message with those of the last drawing
 * and returns early if they are the same. Otherwise it clears the grid, works out layout_,
 * value_axis_ and time_axis_, and runs the const drawing methods, which read these members and the
 * model and change only the grid. Their order matters: the axes put tick marks over the frame's
 * lines, so the frame has to be there first.
 */
#include "configurator/plot/plot_screen.h"

#include <algorithm>
#include <cmath>

#include "configurator/plot/dot_canvas.h"
#include "configurator/plot/plot_texts.h"
#include "configurator/plot/trace_styles.h"
#include "platform/colours.h"

namespace configurator::plot {

namespace {

using platform::GridCell;
using platform::GridGlyphs;
using platform::TextGrid;
using namespace platform::colour;

constexpr uint8_t kPlain = attribute(kLightGrey, kBlack);
constexpr uint8_t kBar = attribute(kBlack, kLightGrey);  // header and key row, as the configurator's
constexpr uint8_t kNotice = attribute(kYellow, kBlue);
constexpr uint8_t kHidden = attribute(kDarkGrey, kBlack);
constexpr int kHeaderRow = 1;
// Both the margin of draw()'s first layout and the least one its second may start from.
constexpr int kLeastMargin = 5;

// The two ticks replace single characters of the frame: value_tick in its left side, time_tick in
// its bottom line.
struct Frame {
  char32_t top_left, top_right, bottom_left, bottom_right, across, down, value_tick, time_tick;
};

Frame frame_of(GridGlyphs g) {
  if (g == GridGlyphs::kAscii) return {U'+', U'+', U'+', U'+', U'-', U'|', U'+', U'+'};
  return {U'\u250C', U'\u2510', U'\u2514', U'\u2518', U'\u2500', U'\u2502', U'\u2524', U'\u252C'};
}

// Counts grid cells, not bytes: U+2500 is three bytes of UTF-8 but one cell. Whatever is aligned
// or fitted here has to be measured this way.
int text_width(const std::string& utf8) { return static_cast<int>(platform::grid_characters(utf8).size()); }

void fill_row(TextGrid& grid, int row, uint8_t attr) {
  for (int c = 1; c <= grid.cols(); ++c) grid.put(c, row, GridCell{U' ', attr});
}

std::string value_text(std::optional<int32_t> v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

// Rows are dealt out from both ends and the frame gets what is left. With 80 x 24, two traces and
// a margin of 6: legend in rows 2 and 3, frame from row 4 to 22, time row 23, keys 24; the frame's
// left side is in column 7, so 72 x 17 cells remain inside. Many traces on few rows can leave no
// inner row, which draw_traces checks for.
PlotLayout plot_layout(int cols, int rows, size_t traces, int margin) {
  PlotLayout l;
  l.cols = cols;
  l.rows = rows;
  l.legend_top = kHeaderRow + 1;
  l.frame_top = l.legend_top + static_cast<int>(traces);
  l.key_row = rows;
  l.time_row = rows - 1;
  l.frame_bottom = rows - 2;
  l.frame_left = margin + 1;
  l.frame_right = cols;
  return l;
}

// Setting the same text again leaves the flag alone, so repeated calls cause no redrawing.
void PlotScreen::set_message(std::string message) {
  if (message == message_) return;
  message_ = std::move(message);
  message_changed_ = true;
}

void PlotScreen::draw(TextGrid& grid) {
  if (!message_changed_ && drawn_generation_ == model_.generation() && drawn_cols_ == grid.cols() &&
      drawn_rows_ == grid.rows())
    return;
  drawn_generation_ = model_.generation();
  drawn_cols_ = grid.cols();
  drawn_rows_ = grid.rows();
  message_changed_ = false;
  grid.reset(grid.cols(), grid.rows(), kPlain);

  // The value axis's numbers as the rows allow, then the columns they leave.
  layout_ = plot_layout(grid.cols(), grid.rows(), model_.traces(), kLeastMargin);
  const auto bounds = model_.value_bounds();
  const ValueBounds b = bounds.value_or(ValueBounds{0, 1});
  // The rows do not depend on the margin, so this axis stays right for the second layout below.
  // With 17 inner rows it asks for 17 / 2 + 1 = 9 ticks, about one every other row.
  value_axis_ = value_axis(b.low, b.high, std::max(2, layout_.inner_rows() / 2 + 1), model_.automatic_scale());
  int margin = std::max(kLeastMargin, std::min(text_width(units_shown(model_)), 12));
  for (const Tick& t : value_axis_.ticks) margin = std::max(margin, text_width(t.label));
  // One column more than the widest text, as a blank between number and frame: a 5-wide label
  // gives margin 6 and the frame in column 7, so the label fills columns 1 to 5. The quarter of
  // the grid is a ceiling that keeps long labels from squeezing out the traces.
  layout_ = plot_layout(grid.cols(), grid.rows(), model_.traces(), std::min(margin + 1, grid.cols() / 4));
  // Has to follow the second layout, as it needs the final width: 72 inner columns ask for 72 / 10
  // + 1 = 8 ticks.
  time_axis_ = time_axis(model_.start(), model_.end(), std::max(2, layout_.inner_cols() / 10 + 1));

  draw_header(grid);
  draw_legend(grid);
  draw_frame(grid);
  draw_value_axis(grid);
  draw_time_axis(grid);
  draw_traces(grid);
  draw_keys(grid);
}

void PlotScreen::draw_header(TextGrid& grid) const {
  if (!message_.empty()) {
    fill_row(grid, kHeaderRow, kNotice);
    grid.put_text(2, kHeaderRow, message_, kNotice);
    return;
  }
  fill_row(grid, kHeaderRow, kBar);
  std::string what = " 4700U plot: " + model_.subject().title;
  if (model_.columns_left_out())
    what += " (the first " + std::to_string(model_.traces()) + " of " +
            std::to_string(model_.subject().columns.size()) + " values)";
  const std::string state = !model_.subject().live ? "" : model_.paused() ? "   PAUSED" : "   LIVE";
  const std::string rate = "   " + rate_text(model_);
  // Where the row is short the date goes first, then the UTC offset, then the range.
  const std::string plain = what + rate + state;
  std::string line = plain;
  for (const std::string& range : {wall_range(model_, true, true), wall_range(model_, false, true),
                                   wall_range(model_, false, false)}) {
    if (text_width(what + "   " + range + rate + state) <= grid.cols()) {
      line = what + "   " + range + rate + state;
      break;
    }
  }
  grid.put_text(1, kHeaderRow, line, kBar);
}

void PlotScreen::draw_legend(TextGrid& grid) const {
  const bool ascii = glyphs_ == GridGlyphs::kAscii;
  int name_width = 0;
  for (size_t t = 0; t < model_.traces(); ++t) name_width = std::max(name_width, text_width(model_.column(t).label()));
  // At the cap the statistics start at column cols - 34, which leaves them 35 columns. On 80
  // columns a name counts for at most 36, and the statistics, written after the label, cover
  // whatever of a longer one reaches column 46.
  name_width = std::min(name_width, grid.cols() - 44);
  for (size_t t = 0; t < model_.traces(); ++t) {
    const int row = layout_.legend_top + static_cast<int>(t);
    const bool shown = model_.shown(t);
    const uint8_t text = shown ? kPlain : kHidden;
    grid.put_text(2, row, std::to_string(t + 1), text);
    grid.put_text(4, row, ascii ? "--" : "\u2500\u2500", shown ? trace_style(t).attr : kHidden);
    std::string label = model_.column(t).label();
    grid.put_text(7, row, label, text);
    const TraceStats s = model_.stats(t);
    std::string stats = "now " + value_text(s.current) + "  min " + value_text(s.least) + "  max " +
                        value_text(s.greatest);
    if (!model_.column(t).unit.empty()) stats += "  " + model_.column(t).unit;
    if (!shown) stats += "  (hidden)";
    grid.put_text(7 + name_width + 3, row, stats, text);
  }
}

void PlotScreen::draw_frame(TextGrid& grid) const {
  const Frame f = frame_of(glyphs_);
  const PlotLayout& l = layout_;
  for (int c = l.frame_left + 1; c < l.frame_right; ++c) {
    grid.put(c, l.frame_top, GridCell{f.across, kPlain});
    grid.put(c, l.frame_bottom, GridCell{f.across, kPlain});
  }
  for (int r = l.frame_top + 1; r < l.frame_bottom; ++r) {
    grid.put(l.frame_left, r, GridCell{f.down, kPlain});
    grid.put(l.frame_right, r, GridCell{f.down, kPlain});
  }
  // The scale in force, at the right of the top line.
  const auto span = model_.scale_span();
  const std::string scale = " scale " + (span ? axis_number(*span, 1) : std::string("auto")) + " ";
  // Leaves one line character before the corner: on 80 columns " scale auto " is 12 wide and takes
  // columns 67 to 78. The corners are put after it, so a long scale text cannot replace them.
  grid.put_text(l.frame_right - 1 - text_width(scale), l.frame_top, scale, kPlain);
  grid.put(l.frame_left, l.frame_top, GridCell{f.top_left, kPlain});
  grid.put(l.frame_right, l.frame_top, GridCell{f.top_right, kPlain});
  grid.put(l.frame_left, l.frame_bottom, GridCell{f.bottom_left, kPlain});
  grid.put(l.frame_right, l.frame_bottom, GridCell{f.bottom_right, kPlain});
}

void PlotScreen::draw_value_axis(TextGrid& grid) const {
  const PlotLayout& l = layout_;
  const Frame f = frame_of(glyphs_);
  const int dots = l.inner_rows() * DotCanvas(1, 1, glyphs_).dots_y();
  const int per_cell = DotCanvas(1, 1, glyphs_).dots_y();
  const Axis& a = value_axis_;
  int last_row = -1;
  for (auto it = a.ticks.rbegin(); it != a.ticks.rend(); ++it) {
    // The highest value falls on dot row 0 and the lowest on the last, the same formula as in
    // draw_traces, so numbers and lines agree. Example with 17 rows of 4 dots and an axis of 0 to
    // 100: the value 50 gives 0.5 * 67 = 33.5, rounded to 34, and 34 / 4 is cell row 8, the middle
    // one.
    const double y = (a.high - it->at) / (a.high - a.low) * (dots - 1);
    const int row = l.inner_top() + static_cast<int>(std::lround(y)) / per_cell;
    // Of neighbouring ticks that round to the same row only the first met is kept, or their labels
    // would overwrite each other.
    if (row == last_row || row < l.inner_top() || row >= l.frame_bottom) continue;
    last_row = row;
    grid.put(l.frame_left, row, GridCell{f.value_tick, kPlain});
    const int width = text_width(it->label);
    grid.put_text(std::max(1, l.frame_left - 1 - width), row, it->label, kPlain);
  }
  // The units share the frame's top row, which the loop above never uses, since it starts at
  // inner_top().
  const std::string units = units_shown(model_);
  if (!units.empty()) grid.put_text(std::max(1, l.frame_left - 1 - text_width(units)), l.frame_top, units, kPlain);
}

void PlotScreen::draw_time_axis(TextGrid& grid) const {
  const PlotLayout& l = layout_;
  const Frame f = frame_of(glyphs_);
  const int per_cell = DotCanvas(1, 1, glyphs_).dots_x();
  const int dots = l.inner_cols() * per_cell;
  const Axis& a = time_axis_;
  // The unit under the value axis's numbers where it fits, else at the right end.
  const std::string unit = "t (" + a.unit + ")";
  const bool left = text_width(unit) < l.frame_left;
  // Labels must stop before unit_at - 1, which keeps a blank in front of a unit at the right end.
  // With the unit at the left, cols + 2 makes that limit the edge of the grid.
  const int unit_at = left ? l.cols + 2 : l.cols - text_width(a.unit) + 1;
  if (left)
    grid.put_text(l.frame_left - text_width(unit), l.time_row, unit, kPlain);
  else
    grid.put_text(unit_at, l.time_row, a.unit, kPlain);
  // The model counts in microseconds, the ticks in seconds.
  const double start = static_cast<double>(model_.start()) / 1e6, window = static_cast<double>(model_.window()) / 1e6;
  int free_from = 1;  // the first column a label may take
  for (const Tick& t : a.ticks) {
    const double x = (t.at - start) / window * (dots - 1);
    // Ticks more than half a dot outside the window are left out.
    if (x < -0.5 || x > dots - 0.5) continue;
    const int col = l.inner_left() + static_cast<int>(std::lround(x)) / per_cell;
    grid.put(col, l.frame_bottom, GridCell{f.time_tick, kPlain});
    const int width = text_width(t.label);
    // Centred under the tick: a 5-wide label for column 30 takes columns 28 to 32. Near the left
    // side it is pushed right, to start no further left than the frame.
    const int from = std::max(l.frame_left, col - (width - 1) / 2);
    // Only the label is dropped when it would touch its neighbour or the unit; its tick mark is
    // already in the frame.
    if (from < free_from || from + width > std::min(unit_at - 1, l.cols + 1)) continue;
    grid.put_text(from, l.time_row, t.label, kPlain);
    free_from = from + width + 1;
  }
}

void PlotScreen::draw_traces(TextGrid& grid) const {
  const PlotLayout& l = layout_;
  // A canvas needs at least one cell each way, and many legend lines can use up the rows.
  if (l.inner_cols() < 1 || l.inner_rows() < 1) return;
  const SampleSeries& s = model_.series();
  if (s.empty()) {
    const std::string waiting = "waiting for the first sample";
    grid.put_text(l.inner_left() + std::max(0, (l.inner_cols() - text_width(waiting)) / 2),
                  l.inner_top() + l.inner_rows() / 2, waiting, kPlain);
    return;
  }
  DotCanvas canvas(l.inner_cols(), l.inner_rows(), glyphs_);
  // The last dot's index, not the count, so that both ends of the window and of the value axis
  // fall on dots of the canvas.
  const double w = canvas.width() - 1, h = canvas.height() - 1;
  const double start = static_cast<double>(model_.start()), window = static_cast<double>(model_.window());
  const Axis& a = value_axis_;
  // With from = 100 and to = 200 the loop below runs over samples 99 to 200, less whatever lies
  // outside the series.
  const size_t from = model_.first_in_window(), to = model_.past_window();
  // One sample either side of the window, so that a line enters and leaves it.
  const size_t first = from > 0 ? from - 1 : 0, last = std::min(to + 1, s.size());
  // The first trace last: it is on top.
  for (size_t t = model_.traces(); t-- > 0;) {
    if (!model_.shown(t)) continue;
    bool have = false;
    double px = 0, py = 0;
    for (size_t i = first; i < last; ++i) {
      // A gap ends the line: the next value starts a new one instead of being joined across the
      // missing samples.
      const auto v = s.value(t, i);
      if (!v) {
        have = false;
        continue;
      }
      // For the samples just outside the window x is below 0 or above w, and is handed to the
      // canvas like that so the line keeps its true slope at the edge.
      const double x = (static_cast<double>(s.micros(i)) - start) / window * w;
      const double y = (a.high - *v) / (a.high - a.low) * h;
      // The first value after a gap gets a dot of its own, so a single sample between two gaps
      // still shows.
      if (have)
        canvas.line(px, py, x, y, static_cast<int>(t));
      else
        canvas.dot(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), static_cast<int>(t));
      have = true;
      px = x;
      py = y;
    }
  }
  for (int r = 0; r < l.inner_rows(); ++r)
    for (int c = 0; c < l.inner_cols(); ++c) {
      const DotCanvas::Shown shown = canvas.cell(c, r);
      // Cells without a trace are not written and keep the plain background from the reset in
      // draw().
      if (shown.trace >= 0)
        grid.put(l.inner_left() + c, l.inner_top() + r,
                 GridCell{shown.ch, trace_style(static_cast<size_t>(shown.trace)).attr});
    }
}

// Lists only keys that apply at the moment: pausing needs a live subject, scrolling a window that
// is not following the newest samples, and the digits at least one trace.
void PlotScreen::draw_keys(TextGrid& grid) const {
  const bool ascii = glyphs_ == GridGlyphs::kAscii;
  std::string keys = " ";
  if (model_.subject().live) keys += model_.paused() ? "Space go on  " : "Space pause  ";
  keys += "+- time  ";
  if (!model_.following()) keys += ascii ? "<> scroll  " : "\u2190\u2192 scroll  ";
  keys += "a auto  sS scale  ";
  if (model_.traces() > 0) keys += "1-" + std::to_string(model_.traces()) + " show  ";
  keys += "p picture  q quit";
  fill_row(grid, layout_.key_row, kBar);
  grid.put_text(1, layout_.key_row, keys, kBar);
}

}  // namespace configurator::plot
