// The plot drawn on grids of 80 x 24 and 132 x 43: the frame where the
// layout puts it, a known record's traces in their cells and colours, the
// value axis with its numbers and unit, the time axis, the legend and the
// keys within the row, in braille, half blocks and ASCII.
#include "configurator/plot/plot_screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "configurator/plot/record_reader.h"
#include "configurator/plot/trace_styles.h"
#include "platform/text_grid.h"
#include "tests/configurator_plot/record_text.h"

namespace {

using configurator::plot::PlotLayout;
using configurator::plot::PlotModel;
using configurator::plot::PlotScreen;
using configurator::plot::read_record;
using configurator::plot::trace_style;
using platform::GridGlyphs;
using platform::TextGrid;
using plot_test::Row;

struct Size {
  int cols, rows;
};

// 10 s at 10 samples a second: 68 steps from 0 to 1000 at 5 s, 67 stays at
// 0. The automatic scale is then 0 to 1000 exactly.
PlotModel step_record() {
  // The step is tested against 4.95, halfway between the samples at 4.9 and 5.0 s, so that the
  // rounding of i * 0.1 cannot move it by a sample. Both ends are counted, so 10 s at 0.1 s gives
  // 101 rows.
  const auto rows = plot_test::rows_over(10, 0.1, [](double t) {
    return std::vector<std::optional<int>>{t < 4.95 ? 0 : 1000, 0};
  });
  auto r = read_record(plot_test::record_text({"68 Instant speed rpm", "67 Instant current"}, rows), "step.csv");
  EXPECT_TRUE(r.record) << r.error;
  PlotModel m({r.record->columns, "step.csv, axis 1", false, 0});
  // The columns are taken from the record before its series is moved out; the record is not used
  // again after this.
  m.take(std::move(r.record->series));
  return m;
}

// The step record drawn on a grid; `before` changes what is shown first.
struct Drawn {
  // Members are set up in the order of their declaration, so the model has to stand before the
  // screen that is made from it. `before` runs once the screen exists, so its changes show only
  // because the screen looks at this same model when it draws.
  Drawn(int cols, int rows, GridGlyphs glyphs = GridGlyphs::kBraille, const std::function<void(PlotModel&)>& before = {})
      : model(step_record()), screen(model, glyphs), grid(cols, rows) {
    // An empty std::function tests false, and calling one would throw.
    if (before) before(model);
    screen.draw(grid);
  }
  PlotModel model;
  PlotScreen screen;
  TextGrid grid;
};

std::string screen_text(const TextGrid& g) {
  std::string s;
  // The grid's rows and columns count from 1, so the last one is included.
  for (int r = 1; r <= g.rows(); ++r) s += g.row_text(r) + "\n";
  return s;
}

class Sizes : public ::testing::TestWithParam<Size> {};

// Row 1 is the header and rows 2 and 3 are the legend of two traces, so the frame starts at 4. It
// ends two rows above the last, at 22 of 24 or 41 of 43, which leaves room for the time axis and
// the keys.
TEST_P(Sizes, TheFrameFillsTheGridUnderTheLegend) {
  Drawn d(GetParam().cols, GetParam().rows);
  const TextGrid& g = d.grid;
  const PlotLayout& l = d.screen.layout();
  EXPECT_EQ(l.frame_top, 4) << "under the header and two legend lines";
  EXPECT_EQ(l.frame_bottom, GetParam().rows - 2);
  EXPECT_EQ(l.frame_right, GetParam().cols);
  EXPECT_EQ(g.cell(l.frame_left, l.frame_top).ch, U'\u250C') << screen_text(g);
  EXPECT_EQ(g.cell(l.frame_right, l.frame_top).ch, U'\u2510');
  EXPECT_EQ(g.cell(l.frame_left, l.frame_bottom).ch, U'\u2514');
  EXPECT_EQ(g.cell(l.frame_right, l.frame_bottom).ch, U'\u2518');
  // rfind with position 0 can match only at the row's start; find is used where the place depends
  // on the grid's width.
  EXPECT_EQ(g.row_text(1).rfind(" 4700U plot: step.csv, axis 1   ", 0), 0u) << g.row_text(1);
  // The rate counts intervals: 101 samples over 10 s are 100 steps, so 10.0 a second and not 10.1.
  EXPECT_NE(g.row_text(1).find("10.0 samples/s"), std::string::npos) << g.row_text(1);
  EXPECT_NE(g.row_text(1).find("20:31:05"), std::string::npos) << g.row_text(1);
  EXPECT_EQ(g.row_text(2).rfind(" 1 \u2500\u2500 68 Instant speed rpm   now", 0), 0u) << g.row_text(2);
  EXPECT_NE(g.row_text(2).find("now 1000  min 0  max 1000  rpm"), std::string::npos) << g.row_text(2);
  // cell takes the column first, then the row; column 4 is the first dash after the trace's
  // number.
  EXPECT_EQ(g.cell(4, 2).attr, trace_style(0).attr) << "the legend's line in the trace's colour";
  EXPECT_EQ(g.cell(4, 3).attr, trace_style(1).attr);
  EXPECT_EQ(g.row_text(GetParam().rows).rfind(" +- time  \u2190\u2192 scroll  a auto  sS scale  1-2 show  p picture  q quit", 0), 0u)
      << g.row_text(GetParam().rows);
}

// 68's 0 on the bottom row of dots left of 5 s, its 1000 on the top row
// after; 67's 0 on the bottom all along, under 68 (the first trace is on top).
TEST_P(Sizes, AKnownRecordsTracesLieInTheirCellsAndColours) {
  Drawn d(GetParam().cols, GetParam().rows);
  const TextGrid& g = d.grid;
  const PlotLayout& l = d.screen.layout();
  const int top = l.inner_top(), bottom = l.frame_bottom - 1;
  // A braille cell is two dots wide, so a dot's index halved is the index of its cell.
  const int dots = l.inner_cols() * 2;
  // The step lies between the samples at 4.9 s and 5.0 s.
  const int before = l.inner_left() + static_cast<int>(4.9 / 10 * (dots - 1)) / 2;
  // One dot is added so that the rounding of the step's end is covered. On 80 columns the value
  // axis takes 7, which leaves 72 cells or 144 dots: 4.9 s is dot 70, cell 35, column 43; 5.0 s is
  // 71.5 + 1, cut to dot 72, cell 36, column 44. The columns from `before` to `after` are left out
  // of the checks of the flat parts.
  const int after = l.inner_left() + static_cast<int>(5.0 / 10 * (dots - 1) + 1) / 2;
  for (int c = l.inner_left(); c <= l.frame_right - 1; ++c) {
    SCOPED_TRACE("column " + std::to_string(c));
    if (c < before) {
      EXPECT_EQ(g.cell(c, bottom).ch, U'\u28C0') << screen_text(g);  // dots 7 and 8
      EXPECT_EQ(g.cell(c, bottom).attr, trace_style(0).attr);
      EXPECT_EQ(g.cell(c, top).ch, U' ');
    } else if (c > after) {
      EXPECT_EQ(g.cell(c, top).ch, U'\u2809') << screen_text(g);  // dots 1 and 4
      EXPECT_EQ(g.cell(c, top).attr, trace_style(0).attr);
      EXPECT_EQ(g.cell(c, bottom).ch, U'\u28C0');
      EXPECT_EQ(g.cell(c, bottom).attr, trace_style(1).attr) << "67 alone there";
    }
    if (c < before || c > after) {
      // Away from the step the cells between top and bottom have to be blank, so a grid line or a
      // stray dot fails here.
      for (int r = top + 1; r < bottom; ++r) EXPECT_EQ(g.cell(c, r).ch, U' ') << "row " << r;
    }
  }
  // The step itself goes up the rows between.
  for (int r = top; r <= bottom; ++r) {
    bool drawn = false;
    // One drawn cell in any of these columns is enough for a row, as the line may change column at
    // any height; a row without one means a broken line.
    for (int c = before; c <= after; ++c) drawn = drawn || g.cell(c, r).ch != U' ';
    EXPECT_TRUE(drawn) << "row " << r << "\n" << screen_text(g);
  }
}

TEST_P(Sizes, TheAxesHaveTheirNumbersAndUnits) {
  Drawn d(GetParam().cols, GetParam().rows);
  const TextGrid& g = d.grid;
  const PlotLayout& l = d.screen.layout();
  // The scale's ends are labelled on the first and last rows inside the frame, where 1000 and 0
  // are drawn, not on the frame's own rows.
  const std::string top = g.row_text(l.inner_top()), bottom = g.row_text(l.frame_bottom - 1);
  EXPECT_EQ(top.rfind(" 1000 \u2524", 0), 0u) << top;
  EXPECT_EQ(bottom.rfind("    0 \u2524", 0), 0u) << bottom;
  EXPECT_EQ(g.row_text(l.frame_top).rfind("  rpm \u250C", 0), 0u) << g.row_text(l.frame_top);
  EXPECT_NE(g.row_text(l.frame_top).find(" scale auto \u2500\u2510"), std::string::npos) << g.row_text(l.frame_top);
  const std::string times = g.row_text(l.time_row);
  EXPECT_EQ(times.rfind(" t (s) 0 ", 0), 0u) << times;
  for (const char* label : {" 2 ", " 4 ", " 6 ", " 8 "}) EXPECT_NE(times.find(label), std::string::npos) << times;
  // The last label ends the row with no blank after it, so the search above, for labels between
  // blanks, would miss it.
  EXPECT_EQ(times.substr(times.size() - 2), "10") << times;
}

INSTANTIATE_TEST_SUITE_P(Terminals, Sizes, ::testing::Values(Size{80, 24}, Size{132, 43}),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in this name,
                           // hence the letter x between the numbers.
                           return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
                         });

TEST(PlotScreen, WithoutUnicodeEveryCellIsAscii) {
  Drawn d(80, 24, GridGlyphs::kAscii);
  const TextGrid& g = d.grid;
  // ASSERT stops at the first wrong cell, where EXPECT could print a failure for each of the 1920.
  for (int r = 1; r <= g.rows(); ++r)
    for (int c = 1; c <= g.cols(); ++c) ASSERT_LT(static_cast<uint32_t>(g.cell(c, r).ch), 0x7Fu) << c << "," << r;
  const PlotLayout& l = d.screen.layout();
  EXPECT_EQ(g.cell(l.frame_left, l.frame_top).ch, U'+');
  EXPECT_EQ(g.cell(l.inner_left(), l.frame_bottom - 1).ch, U'.') << "the lowest of ASCII's three dots";
  EXPECT_EQ(g.cell(l.frame_right - 1, l.inner_top()).ch, U'\'') << "the highest";
  EXPECT_NE(g.row_text(24).find("<> scroll"), std::string::npos);
}

TEST(PlotScreen, HalfBlocksForTheWindowsConsole) {
  Drawn d(80, 25, GridGlyphs::kBlocks);
  const TextGrid& g = d.grid;
  const PlotLayout& l = d.screen.layout();
  // A half block gives a cell two heights: the 0 at the left end fills the lower half of the
  // bottom row, the 1000 at the right end the upper half of the top one.
  EXPECT_EQ(g.cell(l.inner_left(), l.frame_bottom - 1).ch, U'\u2584');
  EXPECT_EQ(g.cell(l.frame_right - 1, l.inner_top()).ch, U'\u2580');
}

TEST(PlotScreen, AHiddenTraceIsGreyInTheLegendAndNotDrawn) {
  // toggle counts the traces from 0 while the legend and the keys count from 1, so this hides the
  // trace shown as 1.
  Drawn d(80, 24, GridGlyphs::kBraille, [](PlotModel& m) { m.toggle(0); });
  const TextGrid& g = d.grid;
  const PlotLayout& l = d.screen.layout();
  EXPECT_NE(g.row_text(2).find("(hidden)"), std::string::npos) << g.row_text(2);
  for (int c = l.inner_left(); c < l.frame_right; ++c) {
    // The hidden trace is looked for by its colour and not by blank cells, since 67 is still
    // shown.
    EXPECT_NE(g.cell(c, l.inner_top()).attr, trace_style(0).attr) << c;
    EXPECT_NE(g.cell(c, l.frame_bottom - 1).attr, trace_style(0).attr) << c;
  }
}

TEST(PlotScreen, AMessageStandsInThePlaceOfTheHeaderUntilCleared) {
  Drawn d(80, 24);
  PlotScreen& screen = d.screen;
  TextGrid& g = d.grid;
  screen.set_message("picture written to /tmp/p.svg");
  // A message shows at the next draw, so each change is followed by one; an empty message brings
  // the header back on the same grid.
  screen.draw(g);
  EXPECT_EQ(g.row_text(1).rfind(" picture written to /tmp/p.svg ", 0), 0u) << g.row_text(1);
  screen.set_message("");
  screen.draw(g);
  EXPECT_EQ(g.row_text(1).rfind(" 4700U plot:", 0), 0u) << g.row_text(1);
}

// Each state's keys fit the narrowest row.
TEST(PlotScreen, TheKeysFitEightyColumnsInEveryState) {
  for (bool paused : {false, true}) {
    PlotModel m({std::vector<configurator::plot::TraceColumn>(9, {68, "Instant speed rpm", "rpm"}), "axis 1, live",
                 true, 0});
    // One sample takes the live plot out of its waiting state, which has a test of its own below.
    m.add({0, 0, 1, {std::optional<int32_t>(5)}});
    m.set_paused(paused);
    PlotScreen screen(m, GridGlyphs::kBraille);
    TextGrid g(80, 24);
    screen.draw(g);
    std::string keys = g.row_text(24);
    keys.erase(keys.find_last_not_of(' ') + 1);
    // "q quit" is the last of the keys, so finding it whole at the end shows that the row was not
    // cut at column 80.
    EXPECT_EQ(keys.substr(keys.size() - 6), "q quit") << keys;
    EXPECT_NE(keys.find(paused ? "Space go on" : "Space pause"), std::string::npos) << keys;
    // Scrolling is offered only while paused, so the two states have different rows of keys to
    // fit.
    EXPECT_EQ(keys.find("scroll") != std::string::npos, paused) << keys;
    EXPECT_NE(g.row_text(1).find(paused ? "PAUSED" : "LIVE"), std::string::npos) << g.row_text(1);
    // With a row for each of nine legend lines the frame would run from row 11 to row 22 and hold
    // 10 rows.
    EXPECT_GE(screen.layout().inner_rows(), 8) << "nine legend lines still leave a plot";
  }
}

TEST(PlotScreen, ALivePlotWithoutASampleSaysItWaits) {
  PlotModel m({{{68, "Instant speed rpm", "rpm"}}, "axis 1, live", true, 0});
  PlotScreen screen(m, GridGlyphs::kBraille);
  TextGrid g(80, 24);
  screen.draw(g);
  bool found = false;
  // The notice may stand on any row.
  for (int r = 1; r <= 24; ++r) found = found || g.row_text(r).find("waiting for the first sample") != std::string::npos;
  EXPECT_TRUE(found) << screen_text(g);
}

}  // namespace
