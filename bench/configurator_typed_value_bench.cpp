// A value typed online goes out as its W order and read-back behind what the
// output buffer already holds: at most its 80 bytes. Typed at random moments
// of the page cycle against build/drivesim at 9600 bit/s, the benchmark
// prints how many bytes were queued ahead of the W order (bound 80) and how
// long until the read-back put the value into the table.
#include <algorithm>
#include <cstdio>
#include <random>

#include "bench/configurator_bench_support.h"
#include "configurator/configurator.h"
#include "platform/serial_opener.h"

int main() {
  try {
    configbench::Drivesim sim;
    platform::MonotonicTickClock clock;
    configbench::HeadlessHost headless(clock);
    platform::Console console;
    configurator::Settings settings;
    settings.device_path = sim.link();
    configurator::Configurator cfg(
        platform::Host{console, headless, clock, headless, headless, platform::device_opener(&headless.wakeup)},
        settings);
    if (!cfg.start_up()) throw std::runtime_error(cfg.farewell().text());
    auto run_for = [&](std::chrono::milliseconds span) {
      const auto end = configbench::Clock::now() + span;
      while (configbench::Clock::now() < end) cfg.pass();
    };
    auto run_until = [&](const std::function<bool()>& done) {
      const auto start = configbench::Clock::now();
      while (!done()) {
        cfg.pass();
        if (configbench::seconds_since(start) > 10) throw std::runtime_error("no read-back within 10 s");
      }
    };
    run_until([&] { return cfg.state().mode == configurator::kOnline; });
    constexpr int kParam = 7;
    for (int i = 0; i < kParam; ++i) headless.press(platform::key::kDown);
    run_for(std::chrono::milliseconds(500));

    int queued_ahead = 0;
    headless.on_key = [&](int code) {
      if (code == platform::key::kEnter) queued_ahead = 80 - cfg.link().output_room();
    };
    std::mt19937 random(4700);
    constexpr int kTrials = 40;
    int worst = 0;
    double sum_ahead = 0, sum_time = 0, worst_time = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      run_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
      const int value = 1000 + trial;
      for (char c : std::to_string(value)) headless.press(c);
      headless.press(platform::key::kEnter);
      const auto t0 = configbench::Clock::now();
      run_until([&] { return cfg.params().param_value[kParam] == value; });
      const double t = configbench::seconds_since(t0);
      worst = std::max(worst, queued_ahead);
      sum_ahead += queued_ahead;
      sum_time += t;
      worst_time = std::max(worst_time, t);
    }
    std::printf("4700U online at 9600 bit/s, %d values typed at random moments:\n", kTrials);
    std::printf("  bytes queued ahead of the W order: mean %.1f, at most %d (bound 80)\n", sum_ahead / kTrials, worst);
    std::printf("  Enter to the read-back value in the table: mean %.3f s, at most %.3f s "
                "(80 bytes ahead + W and R + answer = %.3f s of line time)\n",
                sum_time / kTrials, worst_time, (80 + 16 + 10) * 10.0 / 9600);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_typed_value: %s\n", e.what());
    return 1;
  }
  return 0;
}
