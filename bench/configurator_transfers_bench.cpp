// 4700U's bulk transfers against drivesim at 9600, 19200 and 38400 bit/s,
// timed on the line (bench/line_tap.h) against the line time of their frames:
// - the start-up reading of parameters 0..95 (96 read orders, each answered);
// - F2 offline: the set sent, 96 writes and 4 writes with their read-backs
//   (1024 bytes), which no answer paces; limit 1.05;
// - F3 online with a file of all parameters: the same set; limit 1.05.
// Beside each, the longest pause between two of its frames.
#include <cstdio>
#include <fstream>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

namespace {

constexpr double kLimit = 1.05;

struct Speed {
  long baud;
  const char* option;
};

// The frames sent as the set: from the first write after `from` to the
// read-back of parameter 47 that follows the 100th write; empty until all are there.
std::vector<bench::WireFrame> sent_set(const std::vector<bench::WireFrame>& frames, size_t from) {
  std::vector<bench::WireFrame> set;
  int writes = 0;
  for (size_t i = from; i < frames.size(); ++i) {
    const bench::WireFrame& f = frames[i];
    if (!f.to_drive) continue;
    if (set.empty() && f.letter() != 'W') continue;
    set.push_back(f);
    if (f.letter() == 'W') ++writes;
    if (writes >= 100 && f.letter() == 'R' && f.param() == 47 && f.bytes.size() == 6) return set;
  }
  return {};
}

void print_span(const char* what, const bench::WireSpan& s, double line_s, bool limited) {
  const double ratio = s.seconds / line_s;
  bench::print_figure(what,
                      bench::format("%.3f s / %.3f s = %.3fx (gap %.0f ms)", s.seconds, line_s, ratio,
                                    1000.0 * s.longest_gap_s),
                      limited ? bench::format("%.2fx", kLimit) : std::string("-"), !limited || ratio <= kLimit);
}

void run(const Speed& speed) {
  test_support::ScratchDir dir("bench-4700u");
  {
    // A file of all 96 parameters; F3 reads the default name.
    std::ofstream cfg(dir.file("4700.CFG"), std::ios::binary);
    cfg << ".TITRE all parameters\r\n\r\n";
    for (int p = 0; p < 96; ++p) cfg << ".P" << p << "  " << (p * 37) % 1000 << "  ; p\r\n";
  }
  bench::Drivesim sim;
  bench::LineTap tap(sim.link());
  bench::TerminalChild program({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap.path(), speed.option},
                               {dir.path()});
  tap.start();
  const double t = 10.0 / static_cast<double>(speed.baud);
  auto frames = [&] { return tap.wire_frames(); };
  auto wait = [&](const std::function<bool()>& done, const char* what) {
    if (!program.drain_until(done, std::chrono::seconds(60))) throw std::runtime_error(std::string(what) + " did not end");
  };
  auto quiet = [&] {
    wait([&] { return tap.quiet_for() > 0.3; }, "a quiet line");
  };
  std::printf("4700U at %ld bit/s: measured on the line / line time of the frames\n", speed.baud);

  // Start-up: 96 reads, the last answer after the last order.
  std::vector<bench::WireFrame> reading;
  wait(
      [&] {
        reading.clear();
        int orders = 0, answers = 0;
        for (const auto& f : frames()) {
          if (f.to_drive ? (f.letter() == 'R' && ++orders <= 96) : (f.bytes.size() == 10 && ++answers <= 96))
            reading.push_back(f);
        }
        return answers >= 96;
      },
      "the start-up reading");
  print_span("reading 0..95 at start (97 frames' time)", bench::span_of(reading), 97 * 10 * t, false);

  // F2 offline.
  program.type(bench::keys::kF8);
  quiet();
  size_t mark = frames().size();
  program.type(bench::keys::kF2);
  std::vector<bench::WireFrame> set;
  wait([&] { return !(set = sent_set(frames(), mark)).empty(); }, "F2");
  const bench::WireSpan f2 = bench::span_of(set);
  print_span(bench::format("F2 offline: the set sent (%zu bytes)", f2.bytes).c_str(), f2,
             static_cast<double>(f2.bytes) * t, true);
  // Its reading back, then online again.
  wait(
      [&] {
        const auto all = frames();
        return bench::frames_of(all, true, mark).size() >= set.size() + 96 + 17;
      },
      "the reading after F2");

  // F3 online, the default file name taken with Enter.
  mark = frames().size();
  program.type(bench::keys::kF3);
  program.drain(std::chrono::milliseconds(300));
  program.type(bench::keys::kEnter);
  wait([&] { return !(set = sent_set(frames(), mark)).empty(); }, "F3");
  const bench::WireSpan f3 = bench::span_of(set);
  print_span(bench::format("F3 online: the set sent (%zu bytes)", f3.bytes).c_str(), f3,
             static_cast<double>(f3.bytes) * t, true);
}

}  // namespace

int main() {
  try {
    std::printf("bench_configurator_transfers (%s)\n", bench::measured_build().c_str());
    for (const Speed& s : {Speed{9600, "/BD96"}, Speed{19200, "/BD19"}, Speed{38400, "/BD38"}}) run(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_transfers: %s\n", e.what());
    return 1;
  }
  return 0;
}
