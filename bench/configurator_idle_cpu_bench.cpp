// 4700U online and idle on page 0 against drivesim, at 9600 and 38400 bit/s:
// its CPU time and wakes per answer beside those of the leanest loop that
// puts the same page cycle on the line (bench/paced_poller.h: the orders
// back to back, each handed to the pseudo-terminal when its line time is
// over, as 4700U hands them), which runs at the same time against a drivesim
// of its own, over five windows of 5 s (the median one shown). Limit: 1.2
// times the bare poller's figures. Beside them, for comparison only, those
// of the plainest loop (bench/bare_poller.h: one order written, its answer
// awaited in select()), which waits for each answer before the next order
// and leaves the pacing to the tty: on a pseudo-terminal there is none, so
// it gets fewer answers a second and wakes only when one is in. Every line
// passes through a tap, which counts the answers each side gets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "bench/bare_poller.h"
#include "bench/bench_support.h"
#include "bench/line_tap.h"
#include "bench/paced_poller.h"

namespace {

constexpr int kSeconds = 5;
constexpr int kWindows = 5;
constexpr double kLimit = 1.2;

size_t frames_on(const bench::LineTap& tap, bool to_drive, double from_s = 0, double to_s = 1e300) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames())
    if (f.to_drive == to_drive && f.is_frame() && f.bytes.size() == 10 && f.end_s >= from_s && f.end_s < to_s) ++n;
  return n;
}

// One side's figures over a window.
struct Use {
  double cpu_us = 0, wakes = 0, answers_per_s = 0;  // per answer, but the last
};

struct Window {
  Use program, paced, plain;
  double cpu_ratio() const { return program.cpu_us / paced.cpu_us; }
  double wake_ratio() const { return program.wakes / paced.wakes; }
};

// A process on a line of its own, and what it used from the start of a window.
struct Side {
  const bench::LineTap& tap;
  pid_t pid;
  double w0 = 0;
  std::optional<bench::UseMeter> meter;

  void begin() {
    w0 = tap.now_s();
    meter.emplace(pid);
  }
  Use end() const {
    const auto u = meter->read();
    const double answers = static_cast<double>(frames_on(tap, false, w0, w0 + u.wall_s));
    if (answers == 0) throw std::runtime_error("no answers");
    return {u.cpu_percent / 100 * u.wall_s / answers * 1e6, u.wakes_per_s * u.wall_s / answers, answers / u.wall_s};
  }
};

void measure(long baud, const char* speed_option) {
  bench::Drivesim sim_program, sim_paced, sim_plain;
  bench::LineTap tap_program(sim_program.link()), tap_paced(sim_paced.link()), tap_plain(sim_plain.link());
  bench::TerminalChild program(
      {bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap_program.path(), speed_option});
  const bench::Spawned paced_process(
      {"/proc/self/exe", "--paced-poller", tap_paced.path(), std::to_string(baud)}, "/dev/null");
  const bench::Spawned plain_process(
      {"/proc/self/exe", "--bare-poller", tap_plain.path(), std::to_string(baud)}, "/dev/null");
  tap_program.start();
  tap_paced.start();
  tap_plain.start();
  // Online: the start-up reading of 0..95 done, the page cycle going.
  if (!program.drain_until([&] { return frames_on(tap_program, true) >= 96 + 34; }, std::chrono::seconds(30)))
    throw std::runtime_error("4700U did not come online");
  program.drain(std::chrono::milliseconds(1000));
  // Windows of kSeconds, one after the other: the one of the median CPU
  // ratio is shown, so that a moment's load on the machine does not decide.
  Side sides[] = {{tap_program, program.pid(), 0, std::nullopt}, {tap_paced, paced_process.pid(), 0, std::nullopt},
                  {tap_plain, plain_process.pid(), 0, std::nullopt}};
  std::vector<Window> windows;
  for (int w = 0; w < kWindows; ++w) {
    for (Side& s : sides) s.begin();
    program.drain(std::chrono::seconds(kSeconds));
    windows.push_back({sides[0].end(), sides[1].end(), sides[2].end()});
  }
  std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.cpu_ratio() < b.cpu_ratio(); });
  const Window& m = windows[windows.size() / 2];
  std::printf("online idle at %ld bit/s, median of %d windows of %d s; answers per second: 4700U %.1f, bare poller %.1f\n",
              baud, kWindows, kSeconds, m.program.answers_per_s, m.paced.answers_per_s);
  bench::print_figure("CPU per answer: 4700U / bare poller",
                      bench::format("%.1f us / %.1f us = %.2fx", m.program.cpu_us, m.paced.cpu_us, m.cpu_ratio()),
                      bench::format("%.1fx", kLimit), m.cpu_ratio() <= kLimit);
  bench::print_figure("wakes per answer: 4700U / bare poller",
                      bench::format("%.2f / %.2f = %.2fx", m.program.wakes, m.paced.wakes, m.wake_ratio()),
                      bench::format("%.1fx", kLimit), m.wake_ratio() <= kLimit);
  std::printf("  for comparison, an order at a time, the pacing left to the tty: %.1f answers/s, %.1f us and %.2f wakes per answer\n",
              m.plain.answers_per_s, m.plain.cpu_us, m.plain.wakes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--paced-poller") == 0)
    return bench::run_paced_poller(argv[2], std::atol(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "--bare-poller") == 0)
    return bench::run_bare_poller(argv[2], std::atol(argv[3]));
  try {
    std::printf("bench_configurator_idle_cpu (%s)\n", bench::measured_build().c_str());
    measure(9600, "/BD96");
    measure(38400, "/BD38");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_idle_cpu: %s\n", e.what());
    return 1;
  }
  return 0;
}
