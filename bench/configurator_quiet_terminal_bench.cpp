// Bytes build/4700U writes to its terminal while nothing on the screen
// changes: online on page 0 against build/drivesim (the page is read over
// and over, its values stay), and offline. Bound: 0.
#include <cstdio>

#include "bench/configurator_bench_support.h"

int main() {
  try {
    configbench::Drivesim sim;
    configbench::TerminalChild program({CONFIGURATOR_EXE, "/DEV=" + sim.link()});
    if (!program.wait_for_text("connected", std::chrono::seconds(10)))
      throw std::runtime_error("4700U did not come online");
    program.drain(std::chrono::milliseconds(1000));
    constexpr int kSeconds = 3;
    const size_t online = program.drain(std::chrono::seconds(kSeconds));
    program.type("\x1b[19~");  // F8: offline
    program.drain(std::chrono::milliseconds(1000));
    const size_t offline = program.drain(std::chrono::seconds(kSeconds));
    std::printf("4700U, nothing changing on the screen for %d s: %zu bytes written online, %zu offline "
                "(bound 0)\n",
                kSeconds, online, offline);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_quiet_terminal: %s\n", e.what());
    return 1;
  }
  return 0;
}
