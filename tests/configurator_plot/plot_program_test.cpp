// The plot as a program, in-process: a record's plot on a grid screen with
// scripted keys (zoom, scroll, a trace hidden, a picture written, leave), a
// live plot on a sampler of the test's own that follows its samples and
// holds still while paused, and the sampler told of the pause.
#include "configurator/plot/plot_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "configurator/plot/live_source.h"
#include "configurator/plot/record_source.h"
#include "configurator/plot/trace_styles.h"
#include "platform/key_codes.h"
#include "tests/configurator_plot/plot_host.h"
#include "tests/configurator_plot/record_text.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_host.h"
#include "tests/support/xml_document.h"

namespace {

using configurator::jobs::WatchSample;
using configurator::plot::LiveHooks;
using configurator::plot::LiveSource;
using configurator::plot::PlotPlatform;
using configurator::plot::PlotProgram;
using configurator::plot::read_record;
using configurator::plot::RecordSource;
using platform::GridGlyphs;
using platform::TextGrid;

using plot_test::PlotHost;

std::string header(const TextGrid& g) { return g.row_text(1); }
std::string times(const TextGrid& g) { return g.row_text(g.rows() - 1); }

RecordSource step_record() {
  const auto rows = plot_test::rows_over(10, 0.1, [](double t) {
    return std::vector<std::optional<int>>{t < 4.95 ? 0 : 1000, static_cast<int>(t * 10)};
  });
  auto r = read_record(plot_test::record_text({"68 Instant speed rpm", "67 Instant current"}, rows), "step.csv");
  EXPECT_TRUE(r.record) << r.error;
  return RecordSource(std::move(*r.record), "step.csv");
}

// Every key that leaves: q, Q, Esc, and Ctrl-C, which a raw terminal gives as a key.
TEST(RecordPlot, LeavesOnEveryLeavingKey) {
  for (const int key : {int{'q'}, int{'Q'}, int{platform::key::kEsc}, 0x03}) {
    SCOPED_TRACE(key);
    test_support::ScratchDir dir("kep-plot-leave");
    PlotHost host(80, 24);
    RecordSource source = step_record();
    PlotProgram program(PlotPlatform{host, host, host, [&] { return dir.file("pic.svg"); }}, source);
    host.press('x', 10);
    host.press(key, 20);
    EXPECT_EQ(program.run(), 0);
    EXPECT_GE(host.clock.now(), 20) << "left at the key, not before";
  }
}

TEST(RecordPlot, KeysZoomScrollHideWriteThePictureAndLeave) {
  test_support::ScratchDir dir("kep-plot-program");
  PlotHost host(80, 24);
  RecordSource source = step_record();
  int named = 0;
  PlotProgram program(PlotPlatform{host, host, host, [&] { return dir.file("pic-" + std::to_string(++named) + ".svg"); }},
                      source);
  host.press('+', 10);
  host.press(platform::key::kRight, 20);
  host.press('2', 30);
  host.press('p', 40);
  host.press('x', 50);  // no key of the plot's: the message goes, nothing else
  host.press('q', 60);
  EXPECT_EQ(program.run(), 0);

  EXPECT_NE(times(host.at(5)).find("t (s) 0 "), std::string::npos) << times(host.at(5));
  EXPECT_NE(times(host.at(5)).find("10"), std::string::npos) << "all of the record: " << times(host.at(5));
  EXPECT_NE(header(host.at(15)).find("20:31:07.500 - 20:31:12.500"), std::string::npos) << "5 s about the middle: "
                                                                                          << header(host.at(15));
  EXPECT_NE(header(host.at(25)).find("20:31:08.750 - 20:31:13.750"), std::string::npos) << "a quarter on: "
                                                                                          << header(host.at(25));
  EXPECT_NE(host.at(35).row_text(3).find("(hidden)"), std::string::npos) << host.at(35).row_text(3);
  EXPECT_EQ(header(host.at(45)), " picture written to " + dir.file("pic-1.svg") + std::string(80 - 20 - dir.file("pic-1.svg").size(), ' '));
  EXPECT_EQ(header(host.at(55)).rfind(" 4700U plot: step.csv, axis 1", 0), 0u) << "the next key takes it away";
  EXPECT_EQ(named, 1);
  EXPECT_EQ(program.pictures(), std::vector<std::string>{dir.file("pic-1.svg")});

  // The picture is of what was shown: 68 alone, over the window shown.
  const testsupport::XmlDocument svg = testsupport::parse_xml(dir.get("pic-1.svg"));
  ASSERT_TRUE(svg.root) << svg.error;
  EXPECT_TRUE(svg.root->by_id("trace-1"));
  EXPECT_FALSE(svg.root->by_id("trace-2"));
  EXPECT_EQ(svg.root->by_id("time-range")->text.rfind("2027-01-04 20:31:08.750 - 20:31:13.750 +00:00, 5.000 s", 0), 0u)
      << svg.root->by_id("time-range")->text;
}

TEST(RecordPlot, EscLeavesAndAPictureThatCannotBeWrittenSaysWhy) {
  test_support::ScratchDir dir("kep-plot-program");
  PlotHost host(132, 43);
  RecordSource source = step_record();
  PlotProgram program(PlotPlatform{host, host, host, [&] { return dir.file("gone/pic.svg"); }}, source);
  host.press('p', 10);
  host.press(platform::key::kEsc, 20);
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(header(host.at(15)).rfind(" picture not written to " + dir.file("gone/pic.svg") + ": ", 0), 0u)
      << header(host.at(15));
  EXPECT_TRUE(program.pictures().empty());
  EXPECT_TRUE(dir.entries().empty());
}

// A sampler as the watch's is to the plot: it runs on the program's wait,
// wants a wake every tick, and hands on a sample each wake. It keeps
// sampling while the plot is paused (as it would for its record), so that
// the test sees the window hold still whatever comes.
struct FakeSampler {
  explicit FakeSampler(testsupport::TestHost& h) : host(h) {}
  testsupport::TestHost& host;
  LiveSource* source = nullptr;
  std::vector<bool> pauses;
  int32_t last = -1;

  LiveHooks hooks() {
    return LiveHooks{[this] { wake(); }, [this] { return std::optional<int32_t>(host.clock.now() + 1); },
                     [this](bool p) { pauses.push_back(p); }};
  }
  void wake() {
    const int32_t now = host.clock.now();
    if (now == last) return;
    last = now;
    const int64_t micros = static_cast<int64_t>(now) * 54945;  // a tick
    source->push(WatchSample{micros, 1799094665000000 + micros, 1, {now % 50 * 20}});
  }
};

TEST(LivePlot, FollowsItsSamplesHoldsWhilePausedAndTellsTheSampler) {
  PlotHost host(80, 24);
  FakeSampler sampler(host);
  LiveSource source(configurator::plot::live_columns({68}), 1, 0, sampler.hooks());
  sampler.source = &source;
  PlotProgram program(PlotPlatform{host, host, host, [] { return std::string("unused.svg"); }}, source);
  // 20 s of samples fill the window after 364 ticks.
  host.press(' ', 500);
  host.press(' ', 700);
  host.press('q', 900);
  EXPECT_EQ(program.run(), 0);

  EXPECT_EQ(sampler.pauses, (std::vector<bool>{true, false}));
  EXPECT_NE(host.at(400).row_text(2).find("68 Instant speed rpm"), std::string::npos) << "the table's name";
  EXPECT_NE(header(host.at(400)).find("LIVE"), std::string::npos) << header(host.at(400));
  EXPECT_NE(header(host.at(400)).find("18.2 samples/s"), std::string::npos) << header(host.at(400));
  EXPECT_NE(header(host.at(400)), header(host.at(450))) << "following: the range moves";
  EXPECT_NE(header(host.at(550)).find("PAUSED"), std::string::npos) << header(host.at(550));
  EXPECT_EQ(host.at(550), host.at(690)) << "paused: nothing moves, though samples come";
  EXPECT_NE(header(host.at(750)), header(host.at(850))) << "going on: it follows again";
  EXPECT_GT(program.model().series().size(), 850u);
}

TEST(LivePlot, WaitsForItsFirstSampleAndStepsForALoopNotItsOwn) {
  PlotHost host(80, 24);
  LiveSource source(configurator::plot::live_columns({68, 67}), 3, 0, LiveHooks{});
  PlotProgram program(PlotPlatform{host, host, host, [] { return std::string("unused.svg"); }}, source);
  EXPECT_TRUE(program.step());
  host.press('p');
  EXPECT_TRUE(program.step());
  EXPECT_THROW(host.wait(std::nullopt), testsupport::HostIdle) << "shown, and no key to come";
  EXPECT_EQ(header(host.grid).rfind(" no picture: no sample yet", 0), 0u) << header(host.grid);
  EXPECT_NE(host.grid.row_text(13).find("waiting for the first sample"), std::string::npos) << host.grid.row_text(13);
  host.press('Q');
  EXPECT_FALSE(program.step());
}

}  // namespace
