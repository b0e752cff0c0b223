// 4700U --backup of parameters 0..95 against drivesim at 9600, 19200 and
// 38400 bit/s, timed on the line (bench/line_tap.h) from the first order's
// first byte to the last answer's last byte, against the line time of its
// frames: the longer of the two directions with the frame it has to wait
// for from the other (the first order, or the last answer). Limits: 1.05 at
// 9600, 1.2 at 38400. Beside it the job's whole run (start to exit) and its
// CPU time. Each figure is the median of kRuns runs, the worst beside it.
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr int kRuns = 5;

struct Speed {
  long baud;
  const char* code;
  std::optional<double> limit;
};

struct Figures {
  double ratio = 0, span_s = 0, line_s = 0, wall_s = 0, cpu_s = 0;
  size_t orders = 0, answers = 0;
};

Figures backup_once(const Speed& speed) {
  test_support::ScratchDir dir("bench-4700u-jobs");
  bench::Drivesim sim;
  bench::LineTap tap(sim.link());
  const auto t0 = bench::Clock::now();
  const pid_t pid = bench::spawn({bench::program("4700U", CONFIGURATOR_EXE), "--backup",
                                  dir.file("B.CFG"), "--device", tap.path(), "--baud", speed.code},
                                 dir.file("job.log"));
  if (pid < 0) throw std::runtime_error("cannot start 4700U");
  tap.start();
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the backup failed");
  Figures f;
  f.wall_s = bench::seconds_since(t0);
  f.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  // The last answer's bytes may still be in the tap's hands for a moment.
  for (int i = 0; i < 50 && tap.quiet_for() < 0.1; ++i) bench::sleep_for(std::chrono::milliseconds(10));

  const double t = 10.0 / static_cast<double>(speed.baud);
  const std::vector<bench::WireFrame> frames = tap.wire_frames(t);
  const auto orders = bench::frames_of(frames, true);
  const auto answers = bench::frames_of(frames, false);
  if (orders.empty() || answers.empty()) throw std::runtime_error("nothing on the line");
  const bench::WireSpan span = bench::span_of(frames);
  size_t order_bytes = 0, answer_bytes = 0;
  for (const auto& o : orders) order_bytes += o.bytes.size();
  for (const auto& a : answers) answer_bytes += a.bytes.size();
  f.line_s = static_cast<double>(std::max(order_bytes + answers.back().bytes.size(),
                                          orders.front().bytes.size() + answer_bytes)) *
             t;
  f.span_s = span.seconds;
  f.ratio = span.seconds / f.line_s;
  f.orders = orders.size();
  f.answers = answers.size();
  return f;
}

void run(const Speed& speed) {
  std::vector<Figures> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(backup_once(speed));
  std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) { return a.ratio < b.ratio; });
  const Figures& median = runs[kRuns / 2];
  const Figures& worst = runs.back();
  std::printf("4700U --backup at %ld bit/s: %zu orders, %zu answers\n", speed.baud, median.orders, median.answers);
  bench::print_figure("on the line / line time of its frames",
                      bench::format("%.3f s / %.3f s = %.3fx (worst %.3fx)", median.span_s, median.line_s,
                                    median.ratio, worst.ratio),
                      speed.limit ? bench::format("%.2fx", *speed.limit) : std::string("-"),
                      !speed.limit || median.ratio <= *speed.limit);
  bench::print_figure("the whole job, start to exit", bench::format("%.3f s, CPU %.3f s", median.wall_s, median.cpu_s),
                      "-", true);
}

}  // namespace

int main() {
  try {
    std::printf("bench_configurator_jobs (%s)\n", bench::measured_build().c_str());
    for (const Speed& s : {Speed{9600, "96", 1.05}, Speed{19200, "19", std::nullopt}, Speed{38400, "38", 1.2}}) run(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_jobs: %s\n", e.what());
    return 1;
  }
  return 0;
}
