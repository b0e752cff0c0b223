// The test host with a grid screen, for the plot run in-process.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>

#include "platform/grid_screen.h"
#include "platform/text_grid.h"
#include "tests/support/test_host.h"

namespace plot_test {

// The test host with a grid screen: the view is drawn at every wait, as the
// terminal draws it before it sleeps, and what it showed at each tick kept.
class PlotHost : public testsupport::TestHost, public platform::GridScreen {
 public:
  PlotHost(int cols, int rows) { grid.reset(cols, rows); }
  void watch(platform::GridView& view) override { view_ = &view; }
  platform::GridGlyphs glyphs() const override { return platform::GridGlyphs::kBraille; }
  void wait(std::optional<int32_t> deadline) override {
    if (view_) {
      view_->draw(grid);
      shown[clock.now()] = grid;
    }
    TestHost::wait(deadline);
  }
  // The screen as it was last shown at or before `tick`.
  const platform::TextGrid& at(int32_t tick) const {
    auto it = shown.upper_bound(tick);
    EXPECT_NE(it, shown.begin()) << "nothing shown by tick " << tick;
    return std::prev(it)->second;
  }
  platform::TextGrid grid;
  std::map<int32_t, platform::TextGrid> shown;

 private:
  platform::GridView* view_ = nullptr;
};

}  // namespace plot_test
