// 4700U online and idle on page 0 against drivesim, at 9600 and 38400 bit/s:
// its CPU and wakes per second beside those of a plain select() reader of
// the same traffic (bench/select_reader.h), which runs at the same time
// against a drivesim of its own. Limit: 1.2 times the reader's figures.
// Both lines pass through a tap, which counts the orders each side sends.
#include <cstdio>
#include <cstring>

#include "bench/bench_support.h"
#include "bench/line_tap.h"
#include "bench/select_reader.h"

namespace {

constexpr int kSeconds = 5;
constexpr double kLimit = 1.2;

size_t reads_to_drive(const bench::LineTap& tap, double from_s = 0, double to_s = 1e300) {
  size_t n = 0;
  for (const bench::WireFrame& f : tap.wire_frames())
    if (f.to_drive && f.letter() == 'R' && f.start_s >= from_s && f.start_s < to_s) ++n;
  return n;
}

void measure(long baud, const char* speed_option) {
  bench::Drivesim sim_program, sim_reader;
  bench::LineTap tap_program(sim_program.link()), tap_reader(sim_reader.link());
  bench::TerminalChild program(
      {bench::program("4700U", CONFIGURATOR_EXE), "/DEV=" + tap_program.path(), speed_option});
  const bench::Spawned reader_process({"/proc/self/exe", "--select-reader", tap_reader.path(), std::to_string(baud)},
                                      "/dev/null");
  const pid_t reader = reader_process.pid();
  tap_program.start();
  tap_reader.start();
  // Online: the start-up reading of 0..95 done, the page cycle going.
  if (!program.drain_until([&] { return reads_to_drive(tap_program) >= 96 + 34; }, std::chrono::seconds(30)))
    throw std::runtime_error("4700U did not come online");
  program.drain(std::chrono::milliseconds(1000));
  const double w0_program = tap_program.now_s(), w0_reader = tap_reader.now_s();
  const bench::UseMeter program_use(program.pid()), reader_use(reader);
  program.drain(std::chrono::seconds(kSeconds));
  const auto p = program_use.read();
  const auto r = reader_use.read();
  const double orders_program = reads_to_drive(tap_program, w0_program, w0_program + p.wall_s) / p.wall_s;
  const double orders_reader = reads_to_drive(tap_reader, w0_reader, w0_reader + r.wall_s) / r.wall_s;

  std::printf("online idle at %ld bit/s, %d s; read orders per second: 4700U %.1f, select() reader %.1f\n", baud,
              kSeconds, orders_program, orders_reader);
  const double cpu_ratio = p.cpu_percent / r.cpu_percent, wake_ratio = p.wakes_per_s / r.wakes_per_s;
  bench::print_figure("CPU: 4700U / select() reader",
                      bench::format("%.2f%% / %.2f%% = %.2fx", p.cpu_percent, r.cpu_percent, cpu_ratio),
                      bench::format("%.1fx", kLimit), cpu_ratio <= kLimit);
  bench::print_figure("wakes per second: 4700U / select() reader",
                      bench::format("%.0f / %.0f = %.2fx", p.wakes_per_s, r.wakes_per_s, wake_ratio),
                      bench::format("%.1fx", kLimit), wake_ratio <= kLimit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--select-reader") == 0)
    return bench::run_select_reader(argv[2], std::atol(argv[3]));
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
