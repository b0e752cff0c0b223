// Bytes 4700U writes to its terminal while nothing on the screen changes:
// online on page 0 against drivesim (the page is read over and over, its
// values stay), and offline. Limit: 0.
#include <cstdio>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

int main() {
  try {
    std::printf("bench_configurator_quiet_terminal (%s)\n", bench::measured_build().c_str());
    bench::Drivesim sim;
    bench::LineTap tap(sim.link());
    bench::TerminalChild program({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap.path()});
    tap.start();
    auto reads = [&] {
      size_t n = 0;
      for (const auto& f : tap.wire_frames()) n += f.to_drive && f.letter() == 'R';
      return n;
    };
    if (!program.drain_until([&] { return reads() >= 96 + 34; }, std::chrono::seconds(30)))
      throw std::runtime_error("4700U did not come online");
    program.drain(std::chrono::milliseconds(1000));
    constexpr int kSeconds = 3;
    const size_t online = program.drain(std::chrono::seconds(kSeconds));
    program.type(bench::keys::kF8);
    program.drain(std::chrono::milliseconds(1000));
    const size_t offline = program.drain(std::chrono::seconds(kSeconds));
    bench::print_figure(bench::format("nothing changing, %d s: bytes online, offline", kSeconds),
                        bench::format("%zu, %zu", online, offline), "0", online == 0 && offline == 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_quiet_terminal: %s\n", e.what());
    return 1;
  }
  return 0;
}
