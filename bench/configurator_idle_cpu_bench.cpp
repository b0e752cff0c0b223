// 4700U online and idle on page 0 against drivesim, at 9600 and 38400 bit/s:
// its CPU time and wakes per answer beside those of the leanest loop that
// keeps up the same page cycle (bench/bare_poller.h: one order written, its
// answer awaited in select()), which runs at the same time against a
// drivesim of its own, over three windows of 5 s (the median one shown).
// Limit: 1.2 times the bare poller's figures. Both lines pass through a tap,
// which counts the answers each side gets.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bare_poller.h"
#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr int kSeconds = 5;
constexpr int kWindows = 3;
constexpr double kLimit = 1.2;

size_t frames_on(const bench::LineTap& tap, bool to_drive, double from_s = 0, double to_s = 1e300) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames())
    if (f.to_drive == to_drive && f.is_frame() && f.bytes.size() == 10 && f.end_s >= from_s && f.end_s < to_s) ++n;
  return n;
}

struct Window {
  double cpu_program_us = 0, cpu_bare_us = 0, wakes_program = 0, wakes_bare = 0;
  double answers_program_per_s = 0, answers_bare_per_s = 0;
  double cpu_ratio() const { return cpu_program_us / cpu_bare_us; }
  double wake_ratio() const { return wakes_program / wakes_bare; }
};

void measure(long baud, const char* speed_option) {
  bench::Drivesim sim_program, sim_bare;
  bench::LineTap tap_program(sim_program.link()), tap_bare(sim_bare.link());
  bench::TerminalChild program(
      {bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap_program.path(), speed_option});
  const bench::Spawned bare_process({"/proc/self/exe", "--bare-poller", tap_bare.path(), std::to_string(baud)},
                                    "/dev/null");
  tap_program.start();
  tap_bare.start();
  // Online: the start-up reading of 0..95 done, the page cycle going.
  if (!program.drain_until([&] { return frames_on(tap_program, true) >= 96 + 34; }, std::chrono::seconds(30)))
    throw std::runtime_error("4700U did not come online");
  program.drain(std::chrono::milliseconds(1000));
  // Windows of kSeconds, one after the other: the one of the median CPU
  // ratio is shown, so that a moment's load on the machine does not decide.
  std::vector<Window> windows;
  for (int w = 0; w < kWindows; ++w) {
    const double w0_program = tap_program.now_s(), w0_bare = tap_bare.now_s();
    const bench::UseMeter program_use(program.pid()), bare_use(bare_process.pid());
    program.drain(std::chrono::seconds(kSeconds));
    const auto p = program_use.read();
    const auto b = bare_use.read();
    const double answers_program =
        static_cast<double>(frames_on(tap_program, false, w0_program, w0_program + p.wall_s));
    const double answers_bare = static_cast<double>(frames_on(tap_bare, false, w0_bare, w0_bare + b.wall_s));
    if (answers_program == 0 || answers_bare == 0) throw std::runtime_error("no answers");
    Window win;
    win.cpu_program_us = p.cpu_percent / 100 * p.wall_s / answers_program * 1e6;
    win.cpu_bare_us = b.cpu_percent / 100 * b.wall_s / answers_bare * 1e6;
    win.wakes_program = p.wakes_per_s * p.wall_s / answers_program;
    win.wakes_bare = b.wakes_per_s * b.wall_s / answers_bare;
    win.answers_program_per_s = answers_program / p.wall_s;
    win.answers_bare_per_s = answers_bare / b.wall_s;
    windows.push_back(win);
  }
  std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.cpu_ratio() < b.cpu_ratio(); });
  const Window& m = windows[windows.size() / 2];
  std::printf("online idle at %ld bit/s, median of %d windows of %d s; answers per second: 4700U %.1f, bare poller %.1f\n",
              baud, kWindows, kSeconds, m.answers_program_per_s, m.answers_bare_per_s);
  bench::print_figure("CPU per answer: 4700U / bare poller",
                      bench::format("%.1f us / %.1f us = %.2fx", m.cpu_program_us, m.cpu_bare_us, m.cpu_ratio()),
                      bench::format("%.1fx", kLimit), m.cpu_ratio() <= kLimit);
  bench::print_figure("wakes per answer: 4700U / bare poller",
                      bench::format("%.2f / %.2f = %.2fx", m.wakes_program, m.wakes_bare, m.wake_ratio()),
                      bench::format("%.1fx", kLimit), m.wake_ratio() <= kLimit);
}

}  // namespace

int main(int argc, char** argv) {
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
