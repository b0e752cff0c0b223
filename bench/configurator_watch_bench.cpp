// 4700U --watch of the live registers against drivesim at 9600, 19200 and
// 38400 bit/s, watched on the line (bench/line_tap.h): the share of the
// time from its first answer to its last that the drive's line carries
// answers. Limit: 90%. Beside it the same share for the plainest
// stop-and-wait loop (one order written, its answer awaited in select(),
// the next order), which leaves the line idle while each order goes out and
// the drive thinks. And the watch's CPU per second beside that of the
// interactive program online and idle on page 0 at the same speed, through
// a tap of its own, over the same kSeconds once both have started. Limit:
// no more. Each figure is the median of kRuns runs, the worst beside it.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bare_poller.h"
#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr int kRuns = 5;
constexpr int kSeconds = 4;
constexpr double kBusyLimit = 0.90, kCpuLimit = 1.0;

struct Speed {
  long baud;
  const char* code;
};

// The drive's answers on the wire, from the `skip`-th on.
std::vector<bench::WireFrame> answers_on(const bench::LineTap& tap, double byte_time, size_t skip = 0) {
  std::vector<bench::WireFrame> answers;
  for (const bench::WireFrame& f : tap.wire_frames(byte_time))
    if (!f.to_drive && f.is_frame() && f.bytes.size() == 10) answers.push_back(f);
  answers.erase(answers.begin(), answers.begin() + static_cast<long>(std::min(skip, answers.size())));
  return answers;
}

// The share of their span that the answers fill; with `order_bytes`, as
// it would be on a line where each answer waits for its order to have gone
// out whole first (on the pseudo-terminal the drive has it at once).
double busy_share(const std::vector<bench::WireFrame>& answers, double byte_time, size_t order_bytes = 0) {
  const bench::WireSpan span = bench::span_of(answers);
  const double orders_s = static_cast<double>(answers.size() * order_bytes) * byte_time;
  return span.seconds > 0 ? static_cast<double>(span.bytes) * byte_time / (span.seconds + orders_s) : 0;
}

// A short read of parameter `n` of axis 1, as the watch sends it.
std::string short_read(int n) {
  std::string f = {'\x02', '1', 'R', static_cast<char>(0x30 + n), '\x03'};
  uint8_t sum = 0;
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(sum);
}

// The yardstick: the live registers read one order at a time. Runs until killed.
int run_stop_and_wait(const std::string& line, long baud) {
  const int fd = bench::open_raw_line(line, baud);
  if (fd < 0) return 1;
  const int params[] = {52, 64, 65, 66, 67, 68, 69};
  for (size_t i = 0;; ++i) {
    const std::string order = short_read(params[i % std::size(params)]);
    if (::write(fd, order.data(), order.size()) != static_cast<ssize_t>(order.size())) return 1;
    std::string in;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(110);
    while (!bench::holds_frame(in) && bench::select_until(fd, give_up, in)) {
    }
  }
}

struct Figures {
  double busy = 0, bare_busy = 0, bare_busy_pty = 0;
  double cpu_watch = 0, cpu_idle = 0;  // share of one core
  double answers_watch = 0, answers_idle = 0;  // a second, over the same window
  double wakes_watch = 0, wakes_idle = 0;      // a second
  size_t answers = 0;
  double cpu_ratio() const { return cpu_watch / cpu_idle; }
  double per_answer_ratio() const { return (cpu_watch / answers_watch) / (cpu_idle / answers_idle); }
};

// Answers on a tap's line at `byte_time` that ended within [from_s, to_s).
double answers_between(const bench::LineTap& tap, double byte_time, double from_s, double to_s) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames(byte_time))
    if (!f.to_drive && f.is_frame() && f.bytes.size() == 10 && f.end_s >= from_s && f.end_s < to_s) ++n;
  return static_cast<double>(n);
}

size_t orders_on(const bench::LineTap& tap) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames())
    if (f.to_drive && f.is_frame()) ++n;
  return n;
}

Figures measure_once(const Speed& speed) {
  const double t = 10.0 / static_cast<double>(speed.baud);
  Figures f;
  // The interactive program online and idle meanwhile, through a tap of its own.
  bench::Drivesim sim_idle;
  bench::LineTap tap_idle(sim_idle.link());
  bench::TerminalChild idle({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap_idle.path(),
                             std::string("/BD") + speed.code});
  tap_idle.start();
  if (!idle.drain_until([&] { return orders_on(tap_idle) >= 96 + 34; }, std::chrono::seconds(30)))
    throw std::runtime_error("4700U did not come online");
  idle.drain(std::chrono::milliseconds(500));
  {
    test_support::ScratchDir dir("bench-4700u-watch");
    bench::Drivesim sim;
    bench::LineTap tap(sim.link());
    const pid_t pid = bench::spawn({bench::program("4700U", CONFIGURATOR_EXE), "--watch", "--duration",
                                    std::to_string(kSeconds + 2), "--device", tap.path(), "--baud", speed.code, "-o",
                                    dir.file("R.CSV")},
                                   dir.file("watch.log"));
    if (pid < 0) throw std::runtime_error("cannot start 4700U");
    tap.start();
    // Both measured over the same window, the watch's start-up passed; the
    // idle program's terminal read meanwhile, so that it never waits on it.
    idle.drain(std::chrono::milliseconds(1000));
    const double w0_idle = tap_idle.now_s(), w0_watch = tap.now_s();
    const bench::UseMeter idle_use(idle.pid()), watch_use(pid);
    idle.drain(std::chrono::seconds(kSeconds));
    const auto idle_figures = idle_use.read();
    const auto watch_figures = watch_use.read();
    f.answers_idle = answers_between(tap_idle, t, w0_idle, w0_idle + idle_figures.wall_s) / idle_figures.wall_s;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) idle.drain(std::chrono::milliseconds(20));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the watch failed");
    f.cpu_idle = idle_figures.cpu_percent / 100;
    f.cpu_watch = watch_figures.cpu_percent / 100;
    f.wakes_idle = idle_figures.wakes_per_s;
    f.wakes_watch = watch_figures.wakes_per_s;
    for (int i = 0; i < 50 && tap.quiet_for() < 0.1; ++i) bench::sleep_for(std::chrono::milliseconds(10));
    // Its first pass aside: the start-up is not the watch.
    f.answers_watch = answers_between(tap, t, w0_watch, w0_watch + watch_figures.wall_s) / watch_figures.wall_s;
    const auto answers = answers_on(tap, t, 7);
    if (answers.size() < 20) throw std::runtime_error("too few answers");
    f.answers = answers.size();
    f.busy = busy_share(answers, t);
  }
  {
    bench::Drivesim sim;
    bench::LineTap tap(sim.link());
    const bench::Spawned bare({"/proc/self/exe", "--stop-and-wait", tap.path(), std::to_string(speed.baud)},
                              "/dev/null");
    tap.start();
    bench::sleep_for(std::chrono::milliseconds(1000 * kSeconds / 2));
    const auto answers = answers_on(tap, t, 7);
    f.bare_busy = busy_share(answers, t, 6);
    f.bare_busy_pty = busy_share(answers, t);
  }
  return f;
}

void run(const Speed& speed) {
  std::vector<Figures> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(measure_once(speed));
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.busy > b.busy; });
  const Figures median = runs[kRuns / 2];
  const Figures worst = runs.back();
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.cpu_ratio() < b.cpu_ratio(); });
  const Figures cpu_median = runs[kRuns / 2];
  std::printf("4700U --watch of 52,64..69 at %ld bit/s: %zu answers in %d s\n", speed.baud, median.answers,
              kSeconds + 2);
  bench::print_figure("answers' share of the drive's line",
                      bench::format("%.1f%% (worst %.1f%%)", 100 * median.busy, 100 * worst.busy),
                      bench::format(">= %.0f%%", 100 * kBusyLimit), median.busy >= kBusyLimit);
  bench::print_figure("the same, one order at a time",
                      bench::format("%.1f%% (%.1f%% where an order takes no time)", 100 * median.bare_busy,
                                    100 * median.bare_busy_pty),
                      "-", true);
  bench::print_figure("CPU: watching / online idle",
                      bench::format("%.2f%% / %.2f%% of a core = %.2fx", 100 * cpu_median.cpu_watch,
                                    100 * cpu_median.cpu_idle, cpu_median.cpu_ratio()),
                      bench::format("%.2fx", kCpuLimit), cpu_median.cpu_ratio() <= kCpuLimit);
  bench::print_figure("wakes per answer: watching / online idle",
                      bench::format("%.2f / %.2f", cpu_median.wakes_watch / cpu_median.answers_watch,
                                    cpu_median.wakes_idle / cpu_median.answers_idle),
                      "-", true);
  bench::print_figure("CPU per answer: watching / online idle",
                      bench::format("%.1f us / %.1f us = %.2fx (%.0f / %.0f answers a second)",
                                    1e6 * cpu_median.cpu_watch / cpu_median.answers_watch,
                                    1e6 * cpu_median.cpu_idle / cpu_median.answers_idle,
                                    cpu_median.per_answer_ratio(), cpu_median.answers_watch, cpu_median.answers_idle),
                      "-", true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--stop-and-wait") == 0) return run_stop_and_wait(argv[2], std::atol(argv[3]));
  try {
    std::printf("bench_configurator_watch (%s)\n", bench::measured_build().c_str());
    for (const Speed& s : {Speed{9600, "96"}, Speed{19200, "19"}, Speed{38400, "38"}}) run(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_watch: %s\n", e.what());
    return 1;
  }
  return 0;
}
