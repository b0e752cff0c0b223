// The picture read back by a real XML parser: SVG 1.1 with its title, time
// range, axes and legend, a polyline for each run of a trace whose points
// are the samples', split at gaps, thinned where there are more samples than
// pixels, what is hidden left out, names from outside escaped; and the file
// written in one step.
#include "configurator/plot/svg_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/plot/axis_ticks.h"
#include "configurator/plot/record_reader.h"
#include "tests/configurator_plot/record_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/xml_document.h"

namespace {

using configurator::plot::kSvgPlotArea;
using configurator::plot::PlotModel;
using configurator::plot::read_record;
using configurator::plot::svg_of;
using configurator::plot::write_svg_file;
using plot_test::Row;
using testsupport::parse_xml;
using testsupport::XmlDocument;
using testsupport::XmlElement;

// The headings pass through the CSV reader, so a name with commas or quotes has to be given in its
// quoted form. The name handed to the model is what the picture's title ends with.
PlotModel model_of(const std::vector<std::string>& headings, const std::vector<Row>& rows) {
  auto r = read_record(plot_test::record_text(headings, rows), "run.csv");
  EXPECT_TRUE(r.record) << r.error;
  PlotModel m({r.record->columns, "run.csv, axis 1", false, 0});
  m.take(std::move(r.record->series));
  return m;
}

struct Point {
  double x, y;
};

// The attribute holds pairs written x,y with blanks between them; the order of the points is kept.
std::vector<Point> points_of(const XmlElement& polyline) {
  std::vector<Point> out;
  std::istringstream in(polyline.attribute("points"));
  std::string pair;
  while (in >> pair) {
    const size_t comma = pair.find(',');
    out.push_back({std::strtod(pair.substr(0, comma).c_str(), nullptr), std::strtod(pair.substr(comma + 1).c_str(), nullptr)});
  }
  return out;
}

// A ramp and a wave of 10 s, 68 from 0 to 1000 (the scale's ends exactly).
const std::vector<Row> kRows = plot_test::rows_over(10, 0.5, [](double t) {
  // 68 climbs by 50 a row over 21 rows. 67 stays between 100 and 900, so 68 alone sets the scale.
  // At 10 s the wave is 500 - 217.6, cut to the 282 that the legend shows as "now".
  return std::vector<std::optional<int>>{static_cast<int>(t * 100), static_cast<int>(500 + 400 * std::sin(t))};
});

TEST(Svg, IsWellFormedSvgOneOneWithItsTitleRangeAndAxes) {
  const PlotModel m = model_of({"68 Instant speed rpm", "67 Instant current"}, kRows);
  const std::string svg = svg_of(m);
  const XmlDocument doc = parse_xml(svg);
  ASSERT_TRUE(doc.root) << doc.error << "\n" << svg;
  EXPECT_TRUE(doc.has_declaration);
  const XmlElement& root = *doc.root;
  EXPECT_EQ(root.name, "svg");
  EXPECT_EQ(root.attribute("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(root.attribute("version"), "1.1");
  EXPECT_FALSE(root.attribute("viewBox").empty());
  ASSERT_FALSE(root.all("title").empty());
  EXPECT_EQ(root.all("title")[0]->text, "4700U plot: run.csv, axis 1");
  const XmlElement* range = root.by_id("time-range");
  ASSERT_TRUE(range);
  // 21 samples are 20 intervals in 10 s, hence 2.00 a second.
  EXPECT_EQ(range->text, "2027-01-04 20:31:05.0 - 20:31:15.0 +00:00, 10.000 s, 2.00 samples/s");
  std::vector<std::string> texts;
  for (const XmlElement* t : root.all("text")) texts.push_back(t->text);
  // The texts are searched as a set, so the order in which the picture writes them does not
  // matter.
  auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
  EXPECT_TRUE(has("value (rpm)"));
  EXPECT_TRUE(has("time (s since the watch began)"));
  for (const char* n : {"0", "200", "1000", "2", "10"}) EXPECT_TRUE(has(n)) << n;
  EXPECT_TRUE(has("68 Instant speed rpm: now 1000, min 0, max 1000 rpm"));
  // 67 has no unit, so its line ends with the maximum. The extremes are the samples at 4.5 s
  // (108.99) and 1.5 s (898.998), both cut to whole numbers.
  EXPECT_TRUE(has("67 Instant current: now 282, min 108, max 898"));
}

// Each point read back through the plot area and the value scale (0 to 1000
// for both traces) is a sample.
TEST(Svg, APolylinesPointsAreTheSamples) {
  const PlotModel m = model_of({"68 Instant speed rpm", "67 Instant current"}, kRows);
  const XmlDocument doc = parse_xml(svg_of(m));
  ASSERT_TRUE(doc.root) << doc.error;
  const auto& a = kSvgPlotArea;
  for (size_t t = 0; t < 2; ++t) {
    const XmlElement* g = doc.root->by_id("trace-" + std::to_string(t + 1));
    ASSERT_TRUE(g);
    // The colour stands on the trace's group, from which its lines inherit it.
    EXPECT_EQ(g->attribute("stroke"), t == 0 ? "#0072b2" : "#e69f00");
    const auto lines = g->all("polyline");
    // The rows have no gap, so each trace is a single run.
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<Point> p = points_of(*lines[0]);
    ASSERT_EQ(p.size(), kRows.size());
    for (size_t i = 0; i < p.size(); ++i) {
      const double seconds = (p[i].x - a.left) / (a.right - a.left) * 10;
      // y grows downward in SVG, so the area's top reads 1000 and its bottom 0; a point halfway
      // down reads 500.
      const double value = 1000 - (p[i].y - a.top) / (a.bottom - a.top) * 1000;
      // The tolerances leave room for the rounding of the coordinates as they are written.
      EXPECT_NEAR(seconds, kRows[i].seconds, 1e-3) << t << ":" << i;
      EXPECT_NEAR(value, *kRows[i].values[t], 0.05) << t << ":" << i;
    }
  }
}

TEST(Svg, AGapSplitsTheLineAndALoneSampleIsADot) {
  // The gaps at 2 and 4 s leave three runs: 10 and 20, 30 alone, 40 and 50. A line needs two
  // points to be seen, so the 30 has to become a circle.
  std::vector<Row> rows = {{0, {10}}, {1, {20}}, {2, {std::nullopt}}, {3, {30}}, {4, {std::nullopt}}, {5, {40}}, {6, {50}}};
  const PlotModel m = model_of({"68 Instant speed rpm"}, rows);
  const XmlDocument doc = parse_xml(svg_of(m));
  ASSERT_TRUE(doc.root) << doc.error;
  const XmlElement* g = doc.root->by_id("trace-1");
  ASSERT_TRUE(g);
  const auto lines = g->all("polyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(points_of(*lines[0]).size(), 2u);
  EXPECT_EQ(points_of(*lines[1]).size(), 2u);
  EXPECT_EQ(g->all("circle").size(), 1u) << "30, alone between two gaps";
}

TEST(Svg, OnlyWhatIsShownIsInThePicture) {
  PlotModel m = model_of({"68 Instant speed rpm", "67 Instant current"}, kRows);
  // toggle counts from 0 and the ids from 1, so this hides trace-2.
  m.toggle(1);
  m.zoom(+1);  // 5 s about the middle: 2.5 .. 7.5
  const XmlDocument doc = parse_xml(svg_of(m));
  ASSERT_TRUE(doc.root) << doc.error;
  EXPECT_TRUE(doc.root->by_id("trace-1"));
  EXPECT_FALSE(doc.root->by_id("trace-2")) << "hidden";
  const auto p = points_of(*doc.root->by_id("trace-1")->all("polyline")[0]);
  // 2.5 .. 7.5 and one sample either side, which the clip path cuts.
  EXPECT_EQ(p.size(), 13u);
  // 2.5 s after 20:31:05. Zoomed in, the seconds have three decimals, where the whole record above
  // shows one.
  EXPECT_EQ(doc.root->by_id("time-range")->text.rfind("2027-01-04 20:31:07.500 - 20:31:12.500", 0), 0u)
      << doc.root->by_id("time-range")->text;
}

TEST(Svg, NamesFromTheRecordAreEscaped) {
  // The first heading is a quoted CSV field, so its doubled quotes reach the model as single ones.
  const PlotModel m = model_of({"\"5 <Gain> & \"\"x\"\"\"", "6 \x1b]0;t\x07"}, {{0, {1, 2}}, {1, {2, 3}}});
  const std::string svg = svg_of(m);
  const XmlDocument doc = parse_xml(svg);
  ASSERT_TRUE(doc.root) << doc.error << "\n" << svg;
  EXPECT_EQ(doc.root->by_id("trace-1")->all("title")[0]->text, "5 <Gain> & \"x\"");
  // XML 1.0 cannot hold ESC or BEL even as a character reference, so each is replaced by a
  // question mark instead of being escaped.
  EXPECT_EQ(doc.root->by_id("trace-2")->all("title")[0]->text, "6 ?]0;t?") << "controls are no XML";
}

// A long record zoomed out: a few points a pixel's column, the extremes kept.
TEST(Svg, ManySamplesAreThinnedToThePixelsKeepingTheExtremes) {
  std::vector<Row> rows;
  // Nearly 1000 s of samples between 0 and 199, with one spike up and one down. Each spike is a
  // single sample, so thinning by taking every n-th sample could lose it, while keeping each
  // column's least and greatest cannot.
  for (int i = 0; i < 100000; ++i) rows.push_back({i * 0.01, {i == 51234 ? 30000 : i == 777 ? -30000 : i % 200}});
  const PlotModel m = model_of({"68 Instant speed rpm"}, rows);
  const XmlDocument doc = parse_xml(svg_of(m));
  ASSERT_TRUE(doc.root) << doc.error;
  const auto p = points_of(*doc.root->by_id("trace-1")->all("polyline")[0]);
  const double pixels = kSvgPlotArea.right - kSvgPlotArea.left;
  // At most four points for each column of pixels, with one column more for the far edge, and
  // below at least one a pixel, so that the thinning does not go too far.
  EXPECT_LE(p.size(), static_cast<size_t>(4 * (pixels + 1)));
  EXPECT_GE(p.size(), static_cast<size_t>(pixels));
  // The highest point has the least y, so the top is found with min and the bottom with max; both
  // start far outside the picture.
  double top = 1e9, low = -1e9;
  for (const Point& q : p) {
    top = std::min(top, q.y);
    low = std::max(low, q.y);
  }
  EXPECT_NEAR(top, kSvgPlotArea.top, 0.01) << "30000 is the top of the scale";
  EXPECT_NEAR(low, kSvgPlotArea.bottom, 0.01) << "-30000 the bottom";
}

TEST(SvgFile, IsWrittenWholeOrNotAtAll) {
  test_support::ScratchDir dir("kep-plot-svg");
  std::string written;
  // An empty string means success and any other is the error; the last argument, which receives
  // the path, may be left out.
  EXPECT_EQ(write_svg_file(dir.file("p.svg"), "<svg/>", &written), "");
  EXPECT_EQ(dir.get("p.svg"), "<svg/>");
  EXPECT_EQ(written, dir.file("p.svg"));
  // The directory does not exist, so the write has to fail, and the list of entries below shows
  // that it was not created either.
  EXPECT_NE(write_svg_file(dir.file("no/such/dir/p.svg"), "<svg/>"), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"p.svg"}) << "no temporary file left";
}

}  // namespace
