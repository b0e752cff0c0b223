// How soon the first order after a key is on the line: 4700U offline against
// drivesim with the line quiet, F8 starts the reading of parameters 0..95;
// the benchmark times, on the line (bench/line_tap.h), from the key to the
// moment the first read order has reached the drive whole. A UART puts it
// there one order's line time after the key (10.4 ms at 9600 bit/s, 5.2 ms
// at 19200, 2.6 ms at 38400). Limit: that line time plus 1 ms, for the median
// of the trials; the worst is shown beside it.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr int kTrials = 15;
constexpr int kDataOrderBytes = 10;

struct Speed {
  long baud;
  const char* option;
};

// When the first frame to the drive begun after `after_s` had passed the tap
// whole, in the tap's seconds; negative while it has not.
double first_frame_whole(const bench::LineTap& tap, double after_s) {
  std::string frame;
  for (const bench::Chunk& c : tap.chunks()) {
    if (!c.to_drive || bench::seconds_between(tap.t0(), c.at) < after_s) continue;
    for (char ch : c.bytes) {
      if (frame.empty() && static_cast<uint8_t>(ch) != bench::kStx) continue;
      frame += ch;
      const size_t etx = frame.find(static_cast<char>(bench::kEtx));
      if (etx != std::string::npos && frame.size() > etx + 1) return bench::seconds_between(tap.t0(), c.at);
    }
  }
  return -1;
}

size_t reads_since(const bench::LineTap& tap, double from_s) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames()) n += f.to_drive && f.letter() == 'R' && f.start_s >= from_s;
  return n;
}

void measure(const Speed& speed) {
  bench::Drivesim sim;
  bench::LineTap tap(sim.link());
  bench::TerminalChild program({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap.path(), speed.option});
  tap.start();
  if (!program.drain_until([&] { return reads_since(tap, 0) >= 96 + 17; }, std::chrono::seconds(30)))
    throw std::runtime_error("4700U did not come online");
  std::vector<double> delays;
  for (int trial = 0; trial < kTrials; ++trial) {
    program.type(bench::keys::kF8);  // offline
    if (!program.drain_until([&] { return tap.quiet_for() > 0.3; }, std::chrono::seconds(10)))
      throw std::runtime_error("the line did not go quiet offline");
    const double typed = tap.now_s();
    program.type(bench::keys::kF8);  // read 0..95
    double whole = -1;
    if (!program.drain_until([&] { return (whole = first_frame_whole(tap, typed)) >= 0; }, std::chrono::seconds(10)))
      throw std::runtime_error("no order after F8");
    delays.push_back(whole - typed);
    // Online again once all 96 are read.
    if (!program.drain_until([&] { return reads_since(tap, typed) >= 96; }, std::chrono::seconds(30)))
      throw std::runtime_error("the reading did not end");
    program.drain(std::chrono::milliseconds(300));
  }
  std::sort(delays.begin(), delays.end());
  const double line_ms = kDataOrderBytes * 10'000.0 / static_cast<double>(speed.baud);
  const double median_ms = delays[delays.size() / 2] * 1000, worst_ms = delays.back() * 1000;
  bench::print_figure(bench::format("%ld bit/s: F8 to its first order at the drive", speed.baud),
                      bench::format("median %.1f ms, worst %.1f ms", median_ms, worst_ms),
                      bench::format("%.1f ms", line_ms + 1), median_ms <= line_ms + 1);
}

}  // namespace

int main() {
  try {
    std::printf("bench_configurator_key_order (%s)\n", bench::measured_build().c_str());
    std::printf("4700U offline, line quiet, %d times F8 (read 0..95)\n", kTrials);
    for (const Speed& s : {Speed{9600, "/BD96"}, Speed{19200, "/BD19"}, Speed{38400, "/BD38"}}) measure(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_key_order: %s\n", e.what());
    return 1;
  }
  return 0;
}
