// The live plot in-process against the simulated drive, as the program runs
// it: the drive's values in the traces and the legend, following as they
// change; q leaves with 0; Space holds the view while the line keeps being
// read; nothing but reads ever goes on the line; nothing at all while the
// view is hidden behind the small terminal's notice; and how it ends when
// the line or the axis is gone.
#include "configurator/plot/live_plot.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "configurator/jobs/job_options.h"
#include "tests/configurator_jobs/job_harness.h"
#include "tests/configurator_plot/plot_host.h"
#include "tests/support/sim_link.h"

namespace {

using cfgjobs_test::frames_of;
using configurator::plot::LivePlotEnd;

std::string header(const platform::TextGrid& g) { return g.row_text(1); }
// The wall-clock range the header shows ("20:31:05.1 - 20:31:25.1"), "" if none.
std::string range(const platform::TextGrid& g) {
  static const std::regex shown(R"(\d\d:\d\d:\d\d\.\d - \d\d:\d\d:\d\d\.\d)");
  std::smatch m;
  const std::string h = header(g);
  return std::regex_search(h, m, shown) ? m.str() : "";
}
std::string text_of(const platform::TextGrid& g) {
  std::string text;
  for (int r = 1; r <= g.rows(); ++r) text += g.row_text(r) + "\n";
  return text;
}

class LivePlotRun {
 public:
  explicit LivePlotRun(drivesim::DriveOptions drive = {}) : sim(host.clock, std::move(drive)) {
    host.on_pump = [this] {
      if (at_tick) at_tick(host.clock.now());
      const bool news = sim.pump();
      sent[host.clock.now()] = sim.sent_by_program().size();
      return news;
    };
  }

  LivePlotEnd run(const std::vector<std::string>& args) {
    const configurator::jobs::ParsedJobOptions parsed = configurator::jobs::parse_job_options(args);
    EXPECT_TRUE(parsed.options) << parsed.error;
    configurator::plot::LivePlotPlatform p{sim.opener(), host.clock, host, host, host, host, wall,
                                          [] { return std::string("unused.svg"); }, [this] { return hidden; }};
    return configurator::plot::run_live_plot(*parsed.options, p);
  }

  // Bytes the program had sent by `tick`.
  size_t sent_by(int32_t tick) const {
    auto it = sent.upper_bound(tick);
    return it == sent.begin() ? 0 : std::prev(it)->second;
  }
  // Every frame the program sent is a read.
  void expect_reads_only() const {
    const std::vector<std::string> frames = frames_of(sim.sent_by_program());
    ASSERT_FALSE(frames.empty());
    for (const std::string& f : frames) ASSERT_EQ(f.substr(2, 1), "R") << "an order that is no read: " << f;
  }

  plot_test::PlotHost host{80, 24};
  testsupport::SimLink sim;
  cfgjobs_test::HostWallClock wall{host};
  bool hidden = false;
  std::function<void(int32_t)> at_tick;  // what the drive does meanwhile
  std::map<int32_t, size_t> sent;
};

TEST(LivePlotOnTheDrive, ShowsItsValuesAsTheyChangeAndQLeavesWithZero) {
  LivePlotRun r(cfgjobs_test::drive_with_axes({2}));
  r.sim.drive().set_param(2, 5, 105);
  r.sim.drive().set_param(2, 12, -3);
  r.at_tick = [&](int32_t t) {
    if (t >= 100) r.sim.drive().set_param(2, 5, 205);
  };
  r.host.press('q', 500);
  const LivePlotEnd end = r.run({"--plot", "5,12", "--axis", "2"});
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.error, "");

  const platform::TextGrid& before = r.host.at(90);
  EXPECT_EQ(header(before).rfind(" 4700U plot: axis 2, live", 0), 0u) << header(before);
  EXPECT_NE(header(before).find("LIVE"), std::string::npos) << header(before);
  EXPECT_NE(before.row_text(2).find("5 I2t motor"), std::string::npos) << before.row_text(2);
  EXPECT_NE(before.row_text(2).find("now 105  min 105  max 105"), std::string::npos) << before.row_text(2);
  EXPECT_NE(before.row_text(3).find("now -3  min -3  max -3"), std::string::npos) << before.row_text(3);
  const platform::TextGrid& after = r.host.at(190);
  EXPECT_NE(after.row_text(2).find("now 205  min 105  max 205"), std::string::npos) << after.row_text(2);
  // 20 s of samples fill the window after 364 ticks; from then on it follows.
  EXPECT_NE(range(r.host.at(400)), "") << header(r.host.at(400));
  EXPECT_NE(range(r.host.at(400)), range(r.host.at(480))) << "following: the range moves";
  r.expect_reads_only();
  EXPECT_EQ(r.sent_by(100000), r.sent_by(500)) << "nothing sent after q";
}

TEST(LivePlotOnTheDrive, SpaceHoldsTheViewWhileTheLineKeepsBeingRead) {
  LivePlotRun r;
  // 20 s of samples fill the window after 364 ticks.
  r.host.press(' ', 500);
  r.host.press(' ', 600);
  r.host.press('q', 700);
  const LivePlotEnd end = r.run({"--plot", "68,67"});
  EXPECT_EQ(end.status, 0);
  EXPECT_NE(header(r.host.at(450)), header(r.host.at(490))) << "following: the range moves";
  EXPECT_NE(header(r.host.at(550)).find("PAUSED"), std::string::npos) << header(r.host.at(550));
  EXPECT_EQ(r.host.at(510), r.host.at(590)) << "paused: nothing moves\n" << text_of(r.host.at(510)) << "\n"
                                           << text_of(r.host.at(590));
  EXPECT_GT(r.sent_by(590), r.sent_by(510) + 100) << "the samples keep coming";
  EXPECT_NE(header(r.host.at(650)), header(r.host.at(690))) << "going on: it follows again";
  r.expect_reads_only();
}

TEST(LivePlotOnTheDrive, NothingIsSentWhileTheViewIsHidden) {
  LivePlotRun r;
  r.at_tick = [&](int32_t t) { r.hidden = t >= 100 && t < 200; };
  r.host.press('q', 300);
  EXPECT_EQ(r.run({"--plot", "68"}).status, 0);
  EXPECT_GT(r.sent_by(100), 0u);
  // Those on their way when the notice came are answered, and no more go.
  EXPECT_EQ(r.sent_by(105), r.sent_by(199)) << "sent behind the notice";
  EXPECT_GT(r.sent_by(250), r.sent_by(199)) << "reading again once the view is back";
  r.expect_reads_only();
}

// The silence that ends the plot is counted while the drive is asked: a
// long while hidden is none of it.
TEST(LivePlotOnTheDrive, ADriveSilentAfterALongHideHasItsThirtySeconds) {
  LivePlotRun r;
  constexpr int32_t kShownAgain = 800;  // 44 s hidden, from tick 100
  r.at_tick = [&](int32_t t) { r.hidden = t >= 100 && t < kShownAgain; };
  // Then no answer holds.
  r.sim.set_drive_output_filter([&](uint8_t b) { return r.host.clock.now() >= kShownAgain ? uint8_t{0xFF} : b; });
  const LivePlotEnd end = r.run({"--plot", "68"});
  EXPECT_EQ(end.status, 5);
  EXPECT_EQ(end.error, "axis 1: no answer for 30 s");
  EXPECT_GE(r.host.clock.now(), kShownAgain + 540) << "30 s of ticks asked in vain";
}

struct EndCase {
  const char* name;
  drivesim::DriveOptions drive;
  int status;
  std::string error;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LivePlotEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(LivePlotEnds, WithTheJobsStatusAndWhySaid) {
  LivePlotRun r(GetParam().drive);
  const LivePlotEnd end = r.run({"--plot", "68,67"});
  EXPECT_EQ(end.status, GetParam().status);
  EXPECT_EQ(end.error, GetParam().error);
  r.expect_reads_only();
}

drivesim::DriveOptions hanging_up() {
  drivesim::DriveOptions o;
  o.faults.hangup_after_us = 3'000'000;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LivePlotEnds,
    ::testing::Values(EndCase{"LineLost", hanging_up(), 7, "the simulated drive hung up"},
                      EndCase{"AxisSilent", cfgjobs_test::drive_with_axes({3}), 5, "axis 1: no answer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
