// TARN programming a 4 KiB image into drivesim's flash monitor and comparing
// it, at 9600 and 19200 bit/s, timed on the line (bench/line_tap.h) against
// the line time of what has to cross it: for "T", 32 block frames of 265
// bytes and their ACKs; for "C", 32 read orders of 9 bytes and their block
// dumps of 265. Limit 1.01. Beside it TARN's CPU over the command, limit
// 0.7% of one core. drivesim answers at once (--latency 0), so that the
// time is TARN's and the line's.
//
// Beside "T", TARN's CPU time and wakes per block against the leanest
// programmer of the same blocks (bench/bare_programmer.h: each block frame
// written whole, its ACK awaited in select()), run at the same time against
// a drivesim of its own. Shown without a limit: the console also redraws its
// counter row on the terminal for every block, which the bare programmer
// does not, and that write costs the kernel about what the block's own
// does (seen with perf: no hot spot of TARN's own). What bounds T's CPU is
// its share of one core above.
//
// Then TARN's job, `--program` of a 16 KiB image at 19200 bit/s, beside two
// bare programmers run at the same time through line taps, each on a
// drivesim of its own: CPU and wakes per block. The job's own start (the
// process, the reset, the monitor request and its version) is taken out by
// running `--monitor-version` on the same line first and subtracting what
// it used. A pseudo-terminal does no pacing, so a program that keeps a
// UART's timing on one holds each frame until its last byte's time and
// then writes it whole: the "held" bare programmer does the same, and is
// the yardstick with the 1.2x limit. The plain one, whose frames reach the
// drive ahead of their line time, is shown beside it without a limit. The
// job's CPU is a few milliseconds beside the machine's other work: three
// such runs, each on drivesims of its own, and the median run is judged,
// the worst shown beside it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/bare_programmer.h"
#include "bench/bench_support.h"
#include "bench/hex_image.h"
#include "bench/line_tap.h"

namespace {

constexpr int kImageBytes = 4 * 1024;
constexpr int kBlocks = kImageBytes / 128;
constexpr double kTimeLimit = 1.01;
constexpr double kCpuLimit = 0.7;

struct Command {
  bench::WireSpan span;
  double cpu_percent = 0, cpu_s = 0;
  double wakes = 0;
  int good = 0, bad = 0;  // blocks acknowledged or dumped / refused
};

// Types `letter`, then the file name, and waits for `kBlocks` replies.
Command run_command(bench::TerminalChild& tarn, const bench::LineTap& tap, char letter) {
  const size_t mark = tap.wire_frames().size();
  tarn.type(std::string(1, letter));
  tarn.drain(std::chrono::milliseconds(300));
  const bench::UseMeter use(tarn.pid());
  tarn.type("IMG.HEX\r");
  Command c;
  std::vector<bench::WireFrame> exchange;
  auto done = [&] {
    exchange.clear();
    c.good = c.bad = 0;
    const auto all = tap.wire_frames();
    for (size_t i = mark; i < all.size(); ++i) {
      const bench::WireFrame& f = all[i];
      if (f.to_drive) {
        if (f.letter() == (letter == 'T' ? 'F' : 'R')) exchange.push_back(f);
        continue;
      }
      const auto first = static_cast<uint8_t>(f.bytes[0]);
      if (letter == 'T' && (first == bench::kAck || first == bench::kNak)) {
        exchange.push_back(f);
        ++(first == bench::kAck ? c.good : c.bad);
      } else if (letter == 'C' && f.is_frame()) {
        exchange.push_back(f);
        ++(f.bytes.size() == 265 ? c.good : c.bad);
      }
    }
    return c.good + c.bad >= kBlocks;
  };
  if (!tarn.drain_until(done, std::chrono::seconds(180)))
    throw std::runtime_error(std::string("\"") + letter + "\" did not end");
  const auto used = use.read();
  c.cpu_percent = used.cpu_percent;
  c.cpu_s = used.cpu_percent / 100 * used.wall_s;
  c.wakes = used.wakes_per_s * used.wall_s;
  c.span = bench::span_of(exchange);
  tarn.drain(std::chrono::milliseconds(500));
  return c;
}

// The bare programmer's blocks, ACKs, CPU and wakes, as it printed them.
bench::BareProgrammerRun read_bare_run(const std::string& log) {
  std::ifstream in(log);
  bench::BareProgrammerRun r;
  if (!(in >> r.blocks >> r.acks >> r.cpu_s >> r.wakes)) throw std::runtime_error("the bare programmer said nothing");
  return r;
}

void run(long baud) {
  test_support::ScratchDir dir("bench-tarn");
  bench::write_hex_image(dir.file("IMG.HEX"), kImageBytes);
  bench::Drivesim sim({"--monitor", "--latency", "0"}), sim_bare({"--monitor", "--latency", "0"});
  bench::LineTap tap(sim.link()), tap_bare(sim_bare.link());
  std::vector<std::string> args = {bench::program("TARN", TARN_EXE), "/DEV=" + tap.path()};
  if (baud == 19200) args.push_back("/BD19200");
  bench::TerminalChild tarn(args, {dir.path()});
  tap.start();
  tap_bare.start();
  tarn.drain(std::chrono::milliseconds(1000));
  const double t = 10.0 / static_cast<double>(baud);
  std::printf("TARN at %ld bit/s, %d KiB (%d blocks): measured on the line / line time of the frames\n", baud,
              kImageBytes / 1024, kBlocks);
  for (char letter : {'T', 'C'}) {
    std::unique_ptr<bench::Spawned> bare;
    if (letter == 'T')
      bare = std::make_unique<bench::Spawned>(std::vector<std::string>{"/proc/self/exe", "--bare-programmer",
                                                                       tap_bare.path(), std::to_string(baud),
                                                                       dir.file("IMG.HEX")},
                                              dir.file("bare.log"));
    const Command c = run_command(tarn, tap, letter);
    const double line = kBlocks * (letter == 'T' ? 265.0 + 1.0 : 9.0 + 265.0) * t;
    const double ratio = c.span.seconds / line;
    const std::string what = letter == 'T' ? "programming (T)" : "compare (C)";
    const std::string bad = c.bad ? bench::format(", %d blocks refused or short", c.bad) : std::string();
    bench::print_figure(what + ": time",
                        bench::format("%.3f s / %.3f s = %.4fx", c.span.seconds, line, ratio) + bad,
                        bench::format("%.2fx", kTimeLimit), ratio <= kTimeLimit && c.bad == 0);
    bench::print_figure(what + ": CPU of one core", bench::format("%.2f%%", c.cpu_percent),
                        bench::format("%.1f%%", kCpuLimit), c.cpu_percent <= kCpuLimit);
    if (!bare) continue;
    if (!bare->ended_well(std::chrono::seconds(60))) throw std::runtime_error("the bare programmer failed");
    const bench::BareProgrammerRun b = read_bare_run(dir.file("bare.log"));
    if (b.acks != kBlocks) throw std::runtime_error(bench::format("the bare programmer got %d ACKs", b.acks));
    const double cpu = c.cpu_s / kBlocks * 1e6, cpu_bare = b.cpu_s / kBlocks * 1e6;
    const double wakes = c.wakes / kBlocks, wakes_bare = static_cast<double>(b.wakes) / kBlocks;
    bench::print_figure(what + ": CPU per block / bare",
                        bench::format("%.0f us / %.0f us = %.2fx", cpu, cpu_bare, cpu / cpu_bare),
                        "-", true);
    bench::print_figure(what + ": wakes per block / bare",
                        bench::format("%.1f / %.1f = %.2fx", wakes, wakes_bare, wakes / wakes_bare), "-", true);
  }
}

constexpr int kJobImageBytes = 16 * 1024;
constexpr int kJobBlocks = kJobImageBytes / 128;
constexpr double kJobCpuLimit = 1.2;
// The job's figures are a few milliseconds of CPU, beside other processes'
// work on a busy machine: each run pairs the job with the bare programmers
// run at the same time, and the median run of kJobRuns is judged.
constexpr int kJobRuns = 3;

// One run: the job's CPU and wakes per block, its start taken out, and the
// two bare programmers' run beside it.
struct JobRun {
  double cpu_us = 0, wakes = 0;
  bench::BareProgrammerRun held, plain;
};

JobRun run_job_once(long baud, test_support::ScratchDir& dir) {
  const std::vector<std::string> sim_args = {"--monitor", "--latency", "0"};
  bench::Drivesim sim(sim_args), sim_held(sim_args), sim_bare(sim_args);
  bench::LineTap tap(sim.link()), tap_held(sim_held.link()), tap_bare(sim_bare.link());
  for (bench::LineTap* t : {&tap, &tap_held, &tap_bare}) t->start();
  const std::vector<std::string> line = {"--device", tap.path(), "--baud", std::to_string(baud), "--quiet"};
  auto job = [&](std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), bench::program("TARN", TARN_EXE));
    args.insert(args.end(), line.begin(), line.end());
    bench::Spawned tarn(args, dir.file(log));
    const std::optional<bench::ProcessUse> use = tarn.ended_well_with_use(std::chrono::seconds(120));
    if (!use) throw std::runtime_error("TARN " + args[1] + " failed (" + dir.file(log) + ")");
    return *use;
  };
  auto bare = [&](const char* mode, const bench::LineTap& t, const std::string& log) {
    return std::make_unique<bench::Spawned>(
        std::vector<std::string>{"/proc/self/exe", mode, t.path(), std::to_string(baud), dir.file("JOB.HEX")},
        dir.file(log));
  };
  auto bare_run = [&](bench::Spawned& p, const std::string& log) {
    if (!p.ended_well(std::chrono::seconds(120))) throw std::runtime_error("the bare programmer failed");
    const bench::BareProgrammerRun b = read_bare_run(dir.file(log));
    if (b.acks != kJobBlocks) throw std::runtime_error(bench::format("the bare programmer got %d ACKs", b.acks));
    return b;
  };
  const bench::ProcessUse start = job({"--monitor-version"}, "version.log");
  const auto held = bare("--held-bare-programmer", tap_held, "held.log");
  const auto plain = bare("--bare-programmer", tap_bare, "bare.log");
  const bench::ProcessUse program = job({"--program", dir.file("JOB.HEX")}, "program.log");
  JobRun r;
  r.held = bare_run(*held, "held.log");
  r.plain = bare_run(*plain, "bare.log");
  r.cpu_us = std::max(0.0, program.cpu_s - start.cpu_s) / kJobBlocks * 1e6;
  r.wakes = static_cast<double>(program.wakes - std::min(program.wakes, start.wakes)) / kJobBlocks;
  return r;
}

void run_job(long baud) {
  test_support::ScratchDir dir("bench-tarn-job");
  bench::write_hex_image(dir.file("JOB.HEX"), kJobImageBytes);
  std::vector<JobRun> runs;
  for (int i = 0; i < kJobRuns; ++i) runs.push_back(run_job_once(baud, dir));
  std::printf("TARN --program at %ld bit/s, %d KiB (%d blocks), its start taken out, beside the bare programmer "
              "(median of %d runs, the worst beside it)\n",
              baud, kJobImageBytes / 1024, kJobBlocks, kJobRuns);
  auto figures = [&](const std::string& what, bench::BareProgrammerRun JobRun::*bare, bool limited) {
    struct Pair {
      double job, bare;
      double ratio() const { return job / bare; }
    };
    auto median_and_worst = [&](auto job_of, auto bare_of) {
      std::vector<Pair> pairs;
      for (const JobRun& r : runs) pairs.push_back({job_of(r), bare_of(r.*bare)});
      std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.ratio() < b.ratio(); });
      return std::make_pair(pairs[pairs.size() / 2], pairs.back());
    };
    const std::string limit = limited ? bench::format("%.1fx", kJobCpuLimit) : "-";
    const auto [cpu, cpu_worst] = median_and_worst([](const JobRun& r) { return r.cpu_us; },
                                                   [](const bench::BareProgrammerRun& b) { return b.cpu_s / kJobBlocks * 1e6; });
    bench::print_figure("job: CPU per block / " + what,
                        bench::format("%.0f us / %.0f us = %.2fx (worst %.2fx)", cpu.job, cpu.bare, cpu.ratio(),
                                      cpu_worst.ratio()),
                        limit, !limited || cpu.ratio() <= kJobCpuLimit);
    const auto [wakes, wakes_worst] = median_and_worst(
        [](const JobRun& r) { return r.wakes; },
        [](const bench::BareProgrammerRun& b) { return static_cast<double>(b.wakes) / kJobBlocks; });
    bench::print_figure("job: wakes per block / " + what,
                        bench::format("%.1f / %.1f = %.2fx (worst %.2fx)", wakes.job, wakes.bare, wakes.ratio(),
                                      wakes_worst.ratio()),
                        limit, !limited || wakes.ratio() <= kJobCpuLimit);
  };
  figures("bare, held", &JobRun::held, true);
  figures("bare", &JobRun::plain, false);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--bare-programmer") == 0)
    return bench::run_bare_programmer(argv[2], std::atol(argv[3]), argv[4]);
  if (argc == 5 && std::strcmp(argv[1], "--held-bare-programmer") == 0)
    return bench::run_bare_programmer(argv[2], std::atol(argv[3]), argv[4], true);
  try {
    std::printf("bench_tarn (%s)\n", bench::measured_build().c_str());
    run(9600);
    run(19200);
    run_job(19200);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_tarn: %s\n", e.what());
    return 1;
  }
  return 0;
}
