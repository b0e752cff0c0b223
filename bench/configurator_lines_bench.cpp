// 4700U --backup over 8 lines at once, 8 drivesim at 38400 bit/s with four
// axes each (--axis 1-4), beside the same backup of each line alone: each
// line's job time (the seconds of its own report, from its start to its
// end) together over alone, the worst line's ratio (limit 1.05x); and the
// CPU time per line as a share of one core while the jobs run (limit 1%),
// the program's start left out (/proc, from 150 ms after the start to the
// last look before the end), with the figure start to exit beside it. Each
// figure is the median of kRuns runs.
#include <sys/resource.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

constexpr int kLines = 8;
constexpr int kRuns = 3;
constexpr double kTimeLimit = 1.05;
constexpr double kCpuLimitPercent = 1.0;

struct Run {
  double wall_s = 0, cpu_s = 0;
  double steady_cpu_s = 0, steady_wall_s = 0;  // from kStartUp on, to the last look before its end
  nlohmann::json report;
};

// What the program's start takes (exec, loading, the options, the lines
// opened) is left out of the steady figure.
constexpr auto kStartUp = std::chrono::milliseconds(150);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Run run_4700u(std::vector<std::string> args, const std::string& log) {
  args.insert(args.begin(), bench::program("4700U", CONFIGURATOR_EXE));
  args.insert(args.end(), {"--axis", "1-4", "--baud", "38", "--json", "--quiet"});
  const auto t0 = bench::Clock::now();
  const pid_t pid = bench::spawn(args, log);
  if (pid < 0) throw std::runtime_error("cannot start 4700U");
  int status = 0;
  rusage use{};
  bench::sleep_for(kStartUp);
  const bench::ProcessUse first = bench::process_use(pid);
  const auto t1 = bench::Clock::now();
  bench::ProcessUse last = first;
  auto t2 = t1;
  pid_t ended = 0;
  while ((ended = wait4(pid, &status, WNOHANG, &use)) == 0) {
    // Once it has ended, before it is reaped, /proc shows its main thread
    // only: a look that sees less than the one before is past the end.
    const bench::ProcessUse now = bench::process_use(pid);
    if (now.cpu_s >= last.cpu_s) {
      last = now;
      t2 = bench::Clock::now();
    }
    bench::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the backup failed: " + test_support::ScratchDir::read_file(log));
  Run r;
  r.wall_s = bench::seconds_since(t0);
  r.steady_cpu_s = last.cpu_s - first.cpu_s;
  r.steady_wall_s = bench::seconds_between(t1, t2);
  r.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  // The log holds standard error too: the object is its last line.
  std::string text = test_support::ScratchDir::read_file(log);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  r.report = nlohmann::json::parse(text.substr(text.rfind('\n') + 1));
  return r;
}

}  // namespace

int main() {
  try {
    std::printf("bench_configurator_lines (%s)\n", bench::measured_build().c_str());
    std::vector<std::unique_ptr<bench::Drivesim>> sims;
    for (int i = 0; i < kLines; ++i)
      sims.push_back(std::make_unique<bench::Drivesim>(std::vector<std::string>{"--axes", "1,2,3,4"}));
    test_support::ScratchDir dir("bench-4700u-lines");
    // Each drivesim's link is "line" in a directory of its own: a name of
    // its own for each, as {line} needs.
    std::vector<std::string> links;
    for (int i = 0; i < kLines; ++i) {
      links.push_back(dir.file("L" + std::to_string(i + 1)));
      std::filesystem::create_symlink(sims[i]->link(), links.back());
    }

    // Alone: each line's job seconds, and the CPU of one such run.
    std::vector<std::vector<double>> alone(kLines);
    std::vector<double> alone_cpu, alone_wall, alone_steady;
    for (int run = 0; run < kRuns; ++run)
      for (int i = 0; i < kLines; ++i) {
        const Run r = run_4700u({"--backup", dir.file("A" + std::to_string(i) + "-{axis}.CFG"), "--device",
                                 links[i]},
                                dir.file("alone.log"));
        alone[i].push_back(r.report["seconds"].get<double>());
        alone_cpu.push_back(r.cpu_s);
        alone_wall.push_back(r.wall_s);
        alone_steady.push_back(100.0 * r.steady_cpu_s / r.steady_wall_s);
      }

    // Together: one process, every line.
    std::vector<std::vector<double>> together(kLines);
    std::vector<double> cpu, wall, steady;
    for (int run = 0; run < kRuns; ++run) {
      std::vector<std::string> args = {"--backup", dir.file("T-{line}-{axis}.CFG")};
      for (const std::string& l : links) args.insert(args.end(), {"--device", l});
      const Run r = run_4700u(args, dir.file("together.log"));
      cpu.push_back(r.cpu_s);
      wall.push_back(r.wall_s);
      steady.push_back(100.0 * r.steady_cpu_s / r.steady_wall_s / kLines);
      // Each line's job object, under any of its rows (the job's seconds are the line's).
      for (const auto& row : r.report["lines"])
        for (int i = 0; i < kLines; ++i)
          if (row["line"] == links[i] && row["axis"] == 1)
            together[i].push_back(row["job"]["seconds"].get<double>());
    }

    std::printf("4700U --backup --axis 1-4 at 38400 bit/s, %d lines\n", kLines);
    double worst = 0;
    for (int i = 0; i < kLines; ++i) {
      if (together[i].size() != kRuns) throw std::runtime_error("a line's row is missing");
      const double ratio = median(together[i]) / median(alone[i]);
      worst = std::max(worst, ratio);
      bench::print_figure("line " + std::to_string(i + 1) + ": together / alone",
                          bench::format("%.3f s / %.3f s = %.3fx", median(together[i]), median(alone[i]), ratio),
                          bench::format("%.2fx", kTimeLimit), ratio <= kTimeLimit);
    }
    bench::print_figure("the worst line", bench::format("%.3fx", worst), bench::format("%.2fx", kTimeLimit),
                        worst <= kTimeLimit);
    const double per_line = median(steady);
    bench::print_figure("CPU per line, share of one core, the job's run",
                        bench::format("%.2f%% (alone %.2f%%)", per_line, median(alone_steady)),
                        bench::format("%.0f%%", kCpuLimitPercent), per_line <= kCpuLimitPercent);
    bench::print_figure("the same, start to exit",
                        bench::format("%.2f%% (CPU %.3f s over %.3f s; alone %.3f s over %.3f s)",
                                      100.0 * median(cpu) / median(wall) / kLines, median(cpu), median(wall),
                                      median(alone_cpu), median(alone_wall)),
                        "-", true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_lines: %s\n", e.what());
    return 1;
  }
  return 0;
}
