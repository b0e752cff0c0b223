// CPU use of build/4700U online and idle against build/drivesim: the program
// runs on a pseudo-terminal of its own and reads page 0 over and over (17
// orders a cycle, then one tick's wait), sleeping whenever it has nothing to
// do. Bound: under 1% of one core. Printed beside it: the share of the main
// loop and of the serial line's threads, how often each slept and woke (on a
// virtual machine a wake costs tens of microseconds: they are most of the
// figure), and the same against a drivesim that sends each reply at once
// instead of at the line rate.
#include <cstdio>

#include "bench/configurator_bench_support.h"

namespace {

void measure(const char* what, const std::vector<std::string>& drivesim_args) {
  configbench::Drivesim sim(drivesim_args);
  configbench::TerminalChild program({CONFIGURATOR_EXE, "/DEV=" + sim.link()});
  if (!program.wait_for_text("connected", std::chrono::seconds(10))) throw std::runtime_error("4700U did not come online");
  program.drain(std::chrono::milliseconds(1000));  // the first page cycles
  constexpr int kSeconds = 5;
  const double cpu0 = program.cpu_seconds();
  const double main0 = program.main_thread_cpu_seconds();
  const unsigned long wakes0 = program.wakeups(), main_wakes0 = program.main_thread_wakeups();
  const auto t0 = configbench::Clock::now();
  program.drain(std::chrono::seconds(kSeconds));
  const double wall = configbench::seconds_since(t0);
  const double cpu = program.cpu_seconds() - cpu0;
  const double main_loop = program.main_thread_cpu_seconds() - main0;
  const unsigned long wakes = program.wakeups() - wakes0, main_wakes = program.main_thread_wakeups() - main_wakes0;
  std::printf("4700U online and idle at 9600 bit/s, drivesim %s, %d s:\n", what, kSeconds);
  std::printf("  CPU %.3f s = %.2f%% of one core (bound < 1%%): main loop %.2f%%, serial line threads %.2f%%\n", cpu,
              100.0 * cpu / wall, 100.0 * main_loop / wall, 100.0 * (cpu - main_loop) / wall);
  std::printf("  wakes per second: main loop %.0f, serial line threads %.0f\n", main_wakes / wall,
              (wakes - main_wakes) / wall);
}

}  // namespace

int main() {
  try {
    measure("pacing its replies at the line rate (as shipped)", {});
    measure("sending each reply at once (--no-pacing)", {"--no-pacing"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_idle_cpu: %s\n", e.what());
    return 1;
  }
  return 0;
}
