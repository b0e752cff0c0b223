// A value typed online goes out as its W order and read-back behind what the
// output buffer already holds: at most its 80 bytes. Typed at random moments
// of the page cycle against drivesim at 9600 bit/s, the benchmark shows on
// the line (bench/line_tap.h) how many bytes went ahead of the W order after
// the Enter (limit 80, and the 10 of an order queued just before the key was
// read) and how long until the answer to the read-back came.
#include <algorithm>
#include <cstdio>
#include <random>

#include "bench/bench_support.h"
#include "bench/line_tap.h"

int main() {
  try {
    std::printf("bench_configurator_typed_value (%s)\n", bench::measured_build().c_str());
    bench::Drivesim sim;
    bench::LineTap tap(sim.link());
    bench::TerminalChild program({bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap.path()});
    tap.start();
    auto reads = [&] {
      size_t n = 0;
      for (const auto& f : tap.wire_frames()) n += f.to_drive && f.letter() == 'R';
      return n;
    };
    if (!program.drain_until([&] { return reads() >= 96 + 17; }, std::chrono::seconds(30)))
      throw std::runtime_error("4700U did not come online");
    constexpr int kParam = 7;
    for (int i = 0; i < kParam; ++i) program.type(bench::keys::kDown);
    program.drain(std::chrono::milliseconds(500));

    std::mt19937 random(4700);
    constexpr int kTrials = 40;
    size_t worst = 0;
    double sum_ahead = 0, sum_time = 0, worst_time = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
      program.drain(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
      const int value = 1000 + trial;
      const double typed = tap.now_s();
      program.type(std::to_string(value) + bench::keys::kEnter);
      double w_start = -1, answered = -1;
      size_t ahead = 0;
      auto done = [&] {
        ahead = 0;
        w_start = answered = -1;
        for (const bench::WireFrame& f : tap.wire_frames()) {
          if (f.end_s <= typed) continue;
          if (f.to_drive && f.letter() == 'W' && f.param() == kParam && f.value() == value) w_start = f.start_s;
          // The bytes of a frame that had not started on the line when Enter came.
          if (f.to_drive && w_start < 0)
            ahead += std::min(f.bytes.size(), static_cast<size_t>((f.end_s - typed) / tap.byte_time() + 0.5));
          if (!f.to_drive && w_start >= 0 && f.param() == kParam && f.value() == value) {
            answered = f.end_s;
            return true;
          }
        }
        return false;
      };
      if (!program.drain_until(done, std::chrono::seconds(10))) throw std::runtime_error("no read-back within 10 s");
      worst = std::max(worst, ahead);
      sum_ahead += static_cast<double>(ahead);
      sum_time += answered - typed;
      worst_time = std::max(worst_time, answered - typed);
    }
    std::printf("4700U online at 9600 bit/s, %d values typed at random moments of the page cycle\n", kTrials);
    // Seen from outside, the order that the pass reading the Enter queues
    // before it reads the key counts too: up to one more data order.
    bench::print_figure("bytes on the line ahead of the W order",
                        bench::format("mean %.1f, at most %zu", sum_ahead / kTrials, worst), "80 + 10",
                        worst <= 80 + 10);
    // The line time of a full buffer ahead, the W and R orders and the answer, for comparison.
    bench::print_figure("Enter to the read-back's answer",
                        bench::format("mean %.3f s, at most %.3f s (line time %.3f s)", sum_time / kTrials,
                                      worst_time, (80 + 16 + 10) * 10.0 / 9600),
                        "-", true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_typed_value: %s\n", e.what());
    return 1;
  }
  return 0;
}
