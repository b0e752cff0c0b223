// TARN's job on 8 lines at once, each to a drivesim of its own through a
// line tap, at 19200 bit/s: `--program` of a 2 KiB image (16 blocks). Each
// line's time on the wire (from the job's first byte to its last, the taps
// lay the bytes out at the line rate) against the same job alone on that
// line, run before: limit 1.05x for the slowest line. And TARN's CPU over the
// whole run, a share of one core per line: limit 1%. drivesim starts in its
// flash monitor and answers at once (--latency 0), so that the time is
// TARN's and the line's.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "bench/bench_support.h"
#include "bench/hex_image.h"
#include "bench/line_tap.h"

namespace {

constexpr int kLines = 8;
constexpr long kBaud = 19200;
constexpr int kImageBytes = 2 * 1024;
constexpr int kBlocks = kImageBytes / 128;
constexpr double kTimeLimit = 1.05;
constexpr double kCpuLimit = 1.0;  // per cent of one core, per line

// The job's frames on a tap since `mark` (its index into the tap's frames),
// and how many blocks the drive acknowledged.
struct OnTheWire {
  bench::WireSpan span;
  int acks = 0;
};

OnTheWire on_the_wire(const bench::LineTap& tap, size_t mark) {
  const std::vector<bench::WireFrame> all = tap.wire_frames();
  OnTheWire w;
  const std::vector<bench::WireFrame> job(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
  w.span = bench::span_of(job);
  bool after_block = false;
  for (const bench::WireFrame& f : job) {
    if (f.to_drive) {
      after_block = f.letter() == 'F';
    } else if (after_block && static_cast<uint8_t>(f.bytes[0]) == bench::kAck) {
      ++w.acks;
      after_block = false;
    }
  }
  return w;
}

// TARN with `args` and the line options of `taps`, to its end; its CPU and
// wakes, and its wall time.
struct Ran {
  bench::ProcessUse use;
  double wall_s = 0;
};

Ran run_tarn(std::vector<std::string> args, const std::vector<const bench::LineTap*>& taps, const std::string& log) {
  args.insert(args.begin(), bench::program("TARN", TARN_EXE));
  for (const bench::LineTap* t : taps) args.insert(args.end(), {"--device", t->path()});
  args.insert(args.end(), {"--baud", std::to_string(kBaud), "--quiet"});
  const auto start = bench::Clock::now();
  bench::Spawned tarn(args, log);
  const std::optional<bench::ProcessUse> use = tarn.ended_well_with_use(std::chrono::seconds(180));
  if (!use) throw std::runtime_error("TARN failed (" + log + ")");
  return {*use, bench::seconds_since(start)};
}

void run() {
  test_support::ScratchDir dir("bench-tarn-lines");
  bench::write_hex_image(dir.file("IMG.HEX"), kImageBytes);
  std::vector<std::unique_ptr<bench::Drivesim>> sims;
  std::vector<std::unique_ptr<bench::LineTap>> taps;
  for (int n = 0; n < kLines; ++n) {
    sims.push_back(std::make_unique<bench::Drivesim>(std::vector<std::string>{"--monitor", "--latency", "0"}));
    taps.push_back(std::make_unique<bench::LineTap>(sims.back()->link()));
    taps.back()->start();
  }
  const std::vector<std::string> job = {"--program", dir.file("IMG.HEX")};

  // Alone, one line after the other.
  std::vector<OnTheWire> alone;
  double alone_cpu_s = 0, alone_wall_s = 0;
  unsigned long alone_wakes = 0;
  for (int n = 0; n < kLines; ++n) {
    const size_t mark = taps[n]->wire_frames().size();
    const Ran r = run_tarn(job, {taps[n].get()}, dir.file("alone.log"));
    alone.push_back(on_the_wire(*taps[n], mark));
    alone_cpu_s += r.use.cpu_s;
    alone_wall_s += r.wall_s;
    alone_wakes += r.use.wakes;
  }

  // All at once.
  std::vector<size_t> marks;
  std::vector<const bench::LineTap*> all;
  for (const auto& t : taps) {
    marks.push_back(t->wire_frames().size());
    all.push_back(t.get());
  }
  const Ran together = run_tarn(job, all, dir.file("lines.log"));

  std::printf("TARN --program on %d lines at once at %ld bit/s, %d KiB (%d blocks), beside the same job alone on each\n",
              kLines, kBaud, kImageBytes / 1024, kBlocks);
  double worst = 0;
  bool every_block = true;
  for (int n = 0; n < kLines; ++n) {
    const OnTheWire w = on_the_wire(*taps[n], marks[n]);
    const double ratio = w.span.seconds / alone[n].span.seconds;
    worst = std::max(worst, ratio);
    every_block = every_block && w.acks == kBlocks && alone[n].acks == kBlocks;
    std::printf("    line %d: %.3f s at once, %.3f s alone: %.4fx (%d and %d blocks acknowledged)\n", n, w.span.seconds,
                alone[n].span.seconds, ratio, w.acks, alone[n].acks);
  }
  bench::print_figure("slowest line at once / alone", bench::format("%.4fx", worst) + (every_block ? "" : ", blocks missing"),
                      bench::format("%.2fx", kTimeLimit), worst <= kTimeLimit && every_block);
  const double per_line = 100.0 * together.use.cpu_s / together.wall_s / kLines;
  bench::print_figure("CPU of one core, per line",
                      bench::format("%.3f%% (%.3f s over %.1f s, %d lines)", per_line, together.use.cpu_s,
                                    together.wall_s, kLines),
                      bench::format("%.1f%%", kCpuLimit), per_line <= kCpuLimit);
  bench::print_figure("  the same job alone, CPU of one core",
                      bench::format("%.3f%% (%.3f s over %.1f s)", 100.0 * alone_cpu_s / alone_wall_s, alone_cpu_s,
                                    alone_wall_s),
                      "-", true);
  bench::print_figure("wakes per second, per line",
                      bench::format("%.1f at once, %.1f alone",
                                    static_cast<double>(together.use.wakes) / together.wall_s / kLines,
                                    static_cast<double>(alone_wakes) / alone_wall_s),
                      "-", true);
}

}  // namespace

int main() {
  try {
    std::printf("bench_tarn_lines (%s)\n", bench::measured_build().c_str());
    run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_tarn_lines: %s\n", e.what());
    return 1;
  }
  return 0;
}
