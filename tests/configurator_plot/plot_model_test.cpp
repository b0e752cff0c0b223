// What a plot shows: a record's window at first and as it zooms and
// scrolls, a live one following its newest sample and holding still while
// paused, the automatic scale of the traces shown and the fixed scales, each
// trace's current, least and greatest value and the sample rate.
#include "configurator/plot/plot_model.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using configurator::jobs::WatchSample;
using configurator::plot::PlotModel;
using configurator::plot::PlotSubject;
using configurator::plot::SampleSeries;
using configurator::plot::TraceColumn;

constexpr int64_t kSecond = 1000000;

PlotSubject subject(size_t columns, bool live) {
  PlotSubject s;
  for (size_t i = 0; i < columns; ++i) s.columns.push_back(TraceColumn{static_cast<int>(60 + i), "p", ""});
  s.live = live;
  return s;
}

WatchSample sample(int64_t micros, std::vector<std::optional<int32_t>> values) {
  return WatchSample{micros, 1799094665000000 + micros, 1, std::move(values)};
}

// A record of `seconds` at 10 samples a second: trace 0 counts the tenths,
// trace 1 is their negative, with a gap where the count ends in 6 in sevens.
SampleSeries record(int seconds) {
  SampleSeries s(2);
  for (int i = 0; i <= seconds * 10; ++i)
    s.add(sample(i * kSecond / 10, {i, i % 7 != 6 ? std::optional<int32_t>(-i) : std::nullopt}));
  return s;
}

// All of the record, just; a zoom from there goes to the steps next to it.
TEST(RecordWindow, BeginsWithAllOfItAndZoomsToTheStepsBeside) {
  for (auto [seconds, in, out] : {std::tuple{10, 5.0, 20}, std::tuple{12, 10.0, 20}, std::tuple{1, 0.5, 2}, std::tuple{300, 200.0, 500}}) {
    PlotModel m(subject(2, false));
    m.take(record(seconds));
    EXPECT_EQ(m.window(), seconds * kSecond) << seconds;
    EXPECT_EQ(m.start(), 0) << seconds;
    PlotModel wider = m;
    m.zoom(+1);
    EXPECT_EQ(m.window(), static_cast<int64_t>(in * kSecond)) << seconds;
    wider.zoom(-1);
    EXPECT_EQ(wider.window(), out * kSecond) << seconds;
  }
  PlotModel one(subject(1, false));
  SampleSeries s(1);
  s.add(sample(5 * kSecond, {7}));
  one.take(std::move(s));
  EXPECT_EQ(one.window(), PlotModel::kNarrowest) << "a single sample";
  EXPECT_EQ(one.start(), 5 * kSecond);
}

TEST(RecordWindow, ZoomKeepsItsMiddleAndScrollStopsAtTheEnds) {
  PlotModel m(subject(2, false));
  m.take(record(10));
  m.zoom(+1);  // 5 s about the middle, 5 s
  EXPECT_EQ(m.window(), 5 * kSecond);
  EXPECT_EQ(m.start(), 2500000);
  m.zoom(+2);  // 1 s
  EXPECT_EQ(m.window(), kSecond);
  EXPECT_EQ(m.start(), 4500000);
  m.scroll(+1);
  EXPECT_EQ(m.start(), 4750000);
  m.scroll(-100);
  EXPECT_EQ(m.start(), 0) << "not before the first sample";
  m.scroll(+1000);
  EXPECT_EQ(m.end(), 10 * kSecond) << "not past the last";
  m.to_first();
  EXPECT_EQ(m.start(), 0);
  m.to_last();
  EXPECT_EQ(m.end(), 10 * kSecond);
  m.zoom(-3);  // 10 s again, held on the record
  EXPECT_EQ(m.window(), 10 * kSecond);
  EXPECT_EQ(m.start(), 0);
  m.zoom(-100);
  EXPECT_EQ(m.window(), PlotModel::kWidest);
  m.zoom(+100);
  EXPECT_EQ(m.window(), PlotModel::kNarrowest);
}

TEST(Stats, AreOfTheWindowAndItsTracesGaps) {
  PlotModel m(subject(2, false));
  m.take(record(10));
  m.zoom(+3);  // 1 s: 4.5 .. 5.5
  const auto s0 = m.stats(0), s1 = m.stats(1);
  EXPECT_EQ(s0.least, 45);
  EXPECT_EQ(s0.greatest, 55);
  EXPECT_EQ(s0.current, 55);
  // 55 is a gap of trace 1: its current is 54's.
  EXPECT_EQ(s1.least, -54);
  EXPECT_EQ(s1.greatest, -45);
  EXPECT_EQ(s1.current, -54);
  ASSERT_TRUE(m.sample_rate());
  EXPECT_NEAR(*m.sample_rate(), 10.0, 1e-9);
}

TEST(Stats, ARateNeedsTwoSamplesApart) {
  PlotModel m(subject(1, true));
  EXPECT_FALSE(m.sample_rate());
  m.add(sample(0, {1}));
  EXPECT_FALSE(m.sample_rate());
  m.add(sample(0, {2}));
  EXPECT_FALSE(m.sample_rate()) << "no time between them";
  m.add(sample(kSecond / 4, {3}));
  EXPECT_NEAR(*m.sample_rate(), 8.0, 1e-9);
}

TEST(LiveWindow, FollowsTheNewestSampleAndHoldsWhilePaused) {
  PlotModel m(subject(1, true));
  EXPECT_EQ(m.window(), PlotModel::kLiveWindow);
  for (int i = 0; i <= 100; ++i) m.add(sample(i * kSecond / 10, {i}));  // 10 s: not yet a window
  EXPECT_EQ(m.start(), 0);
  for (int i = 101; i <= 300; ++i) m.add(sample(i * kSecond / 10, {i}));
  EXPECT_EQ(m.end(), 30 * kSecond);
  m.scroll(-1);
  EXPECT_EQ(m.end(), 30 * kSecond) << "a window that follows does not scroll";
  m.zoom(+1);
  EXPECT_EQ(m.window(), 10 * kSecond);
  EXPECT_EQ(m.end(), 30 * kSecond) << "zoom keeps the newest at the right";
  m.set_paused(true);
  for (int i = 301; i <= 400; ++i) m.add(sample(i * kSecond / 10, {i}));
  EXPECT_EQ(m.end(), 30 * kSecond) << "paused: the window holds";
  EXPECT_EQ(m.stats(0).current, 300);
  m.scroll(-4);
  EXPECT_EQ(m.end(), 20 * kSecond) << "paused: it scrolls";
  m.set_paused(false);
  EXPECT_EQ(m.end(), 40 * kSecond) << "going on: the newest again";
}

TEST(ValueScale, AutomaticIsOfTheTracesShownInTheWindow) {
  PlotModel m(subject(2, false));
  m.take(record(10));
  ASSERT_TRUE(m.value_bounds());
  EXPECT_EQ(m.value_bounds()->low, -100);
  EXPECT_EQ(m.value_bounds()->high, 100);
  m.toggle(1);
  EXPECT_FALSE(m.shown(1));
  EXPECT_EQ(m.value_bounds()->low, 0);
  m.toggle(0);
  EXPECT_FALSE(m.value_bounds()) << "no trace shown: no values";
  m.toggle(1);
  m.toggle(0);
  m.toggle(7);  // no such trace
  EXPECT_TRUE(m.shown(0) && m.shown(1));
}

TEST(ValueScale, FixedSpansStepAboutTheMiddle) {
  PlotModel m(subject(1, false));
  SampleSeries s(1);
  s.add(sample(0, {1450}));
  s.add(sample(kSecond, {1550}));
  m.take(std::move(s));
  EXPECT_TRUE(m.automatic_scale());
  m.widen_scale();  // the narrowest span that holds 100 about 1500
  EXPECT_EQ(m.scale_span(), 100);
  EXPECT_EQ(m.value_bounds()->low, 1450);
  EXPECT_EQ(m.value_bounds()->high, 1550);
  m.widen_scale();
  EXPECT_EQ(m.scale_span(), 200);
  EXPECT_EQ(m.value_bounds()->low, 1400);
  m.narrow_scale();
  m.narrow_scale();
  EXPECT_EQ(m.scale_span(), 50);
  EXPECT_EQ(m.value_bounds()->low, 1475);
  for (int i = 0; i < 30; ++i) m.widen_scale();
  EXPECT_EQ(m.scale_span(), 200000) << "the widest holds all of the drive's values";
  m.set_automatic_scale();
  EXPECT_TRUE(m.automatic_scale());
  m.narrow_scale();  // from automatic: the widest span narrower than the data
  EXPECT_EQ(m.scale_span(), 50);
}

TEST(Traces, AreAtMostNine) {
  PlotModel m(subject(12, false));
  EXPECT_EQ(m.traces(), 9u);
  EXPECT_EQ(m.columns_left_out(), 3u);
}

}  // namespace
