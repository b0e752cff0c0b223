// The axis scan of the whole configurator on a line with a drive for each
// axis, each answering at the line rate as its UART does: F4 pressed while
// the selected axis is being read, so that answers to the orders sent before
// the scan are still coming when it begins.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configurator/configurator.h"
#include "drivesim/application.h"
#include "tests/configurator/drives_on_one_line.h"
#include "tests/configurator/expected_frames.h"
#include "tests/configurator/run_passes.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

namespace key = platform::key;
using expected::short_order;

class AxisScanTest : public ::testing::Test {
 protected:
  void start(const std::vector<DrivesOnOneLine::Axis>& axes) {
    line = std::make_unique<DrivesOnOneLine>(host.clock, axes);
    for (const auto& a : axes)
      for (int p = 0; p < kBulkCount; ++p)
        if (!drivesim::is_live_register(p)) line->drive(a.axis).set_param(a.axis, p, static_cast<int16_t>(a.axis * 1000 + p));
    host.on_pump = [this] { return line->pump(); };
    parts = std::make_unique<Parts>(host.console);
    cfg = std::make_unique<Configurator>(
        platform::Host{host.console, host, host.clock, host, host, line->opener()}, Settings{}, *parts);
    ASSERT_TRUE(cfg->start_up());
  }
  bool run_until(const std::function<bool()>& done) { return run_passes_until(*cfg, done, 100000); }
  bool press_and_handle(int code) {
    host.press(code);
    return run_until([&] { return host.keys_left() == 0; });
  }
  // Online, with `axis` selected and its page cycle begun.
  bool reading(int axis) {
    return run_until([&] { return cfg->state().mode == kOnline; }) && press_and_handle(key::kShiftF1 + axis - 1) &&
           run_until([&] { return cfg->state().act_paramcount == 17; }) &&
           run_until([&] { return cfg->state().act_paramcount == 0; });
  }
  std::string mark(int axis) const { return host.text_at(5 + 5 * (axis - 1), 24, 5); }
  // F4 once the next page cycle has come to `act_paramcount` `at`; false
  // unless all 15 axes were asked.
  bool scan_at(int at) {
    if (!run_until([&] { return cfg->state().act_paramcount == 17; }) ||
        !run_until([&] { return cfg->state().act_paramcount == 0; }) ||
        !run_until([&] { return cfg->state().act_paramcount == at; }))
      return false;
    const size_t from = line->sent_by_program().size();
    if (!press_and_handle(key::kF4)) return false;
    std::string orders;
    for (int k = 1; k <= 15; ++k) orders += short_order(k, "R@");
    return line->sent_by_program().find(orders, from) != std::string::npos;
  }

  testsupport::TestHost host;
  std::unique_ptr<DrivesOnOneLine> line;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<Configurator> cfg;
};

// Each drive takes 3 ms over an order: the page cycle's reads, back to back,
// leave the selected drive that much further behind with each one.
TEST_F(AxisScanTest, EveryAnsweringAxisIsOnWhileTheSelectedAxisStillAnswers) {
  start({{1, 3000}, {2, 3000}});
  ASSERT_TRUE(reading(2));
  // At every point of the page cycle, twice over.
  for (int scan = 0; scan < 34; ++scan) {
    ASSERT_TRUE(scan_at(scan % 17)) << scan;
    for (int k = 1; k <= 15; ++k) EXPECT_EQ(mark(k), k <= 2 ? " on  " : " off ") << "scan " << scan << ", axis " << k;
  }
}

}  // namespace
}  // namespace configurator
