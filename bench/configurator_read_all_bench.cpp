// How long 4700U takes at start-up to read parameters 0..95 from build/drivesim,
// from start-up until the last answer is in the table, against the line time
// of the 96 read orders (10 bytes, 10 bit times a byte). Beside it, the bound
// that the 80-byte output buffer and the one-tick retry of a full buffer set
// when nothing else paces the program: 8 orders a refill, each refill after
// 1 to 2 ticks. And the same for sending all parameters (F2 offline: 96
// writes, then 4 writes with their read-backs), which no answer paces.
// The whole program runs in-process on a headless host.
#include <cmath>
#include <cstdio>

#include "bench/configurator_bench_support.h"
#include "configurator/configurator.h"
#include "drivesim/application.h"
#include "platform/serial_opener.h"

namespace {

constexpr int kOrders = 96;
constexpr int kOrderBytes = 10;
constexpr int kOutBuffer = 80;
constexpr int kSendAllBytes = kOrders * kOrderBytes + 4 * (kOrderBytes + 6);

long baud_of(int code) { return code == 96 ? 9600 : code == 19 ? 19200 : 38400; }

// True when every parameter 0..95 holds the drive's factory value.
bool all_read(configurator::Configurator& cfg, const drivesim::ParamTable& drive) {
  for (int p = 0; p < kOrders; ++p) {
    if (drivesim::is_live_register(p)) continue;
    if (cfg.params().param_value[p] != drive[p]) return false;
  }
  return true;
}

struct Run {
  double read_all = 0;  // start-up to the last answer
  double send_all = 0;  // F2 offline to the last byte queued having left
};

Run run(int speed_code) {
  configbench::Drivesim sim;
  platform::MonotonicTickClock clock;
  configbench::HeadlessHost headless(clock);
  platform::Console console;
  configurator::Settings settings;
  settings.baudrate = static_cast<int16_t>(speed_code);
  settings.device_path = sim.link();
  configurator::Configurator cfg(
      platform::Host{console, headless, clock, headless, headless, platform::device_opener(&headless.wakeup)},
      settings);
  const drivesim::ParamTable drive = drivesim::default_parameters(1);
  Run r;
  auto until = [&](const std::function<bool()>& done, const char* what) {
    const auto start = configbench::Clock::now();
    while (!done()) {
      cfg.pass();
      if (configbench::seconds_since(start) > 30) throw std::runtime_error(std::string(what) + " took over 30 s");
    }
  };

  const auto start = configbench::Clock::now();
  if (!cfg.start_up()) throw std::runtime_error(cfg.farewell().text());
  until([&] { return all_read(cfg, drive); }, "reading all");
  r.read_all = configbench::seconds_since(start);

  // Offline and quiet, then F2.
  until([&] { return cfg.state().mode == configurator::kOnline && cfg.state().act_paramcount == 17; }, "online");
  headless.press(platform::key::kF1 + 7);
  until([&] { return cfg.state().mode == configurator::kOffline; }, "F8");
  configbench::sleep_for(std::chrono::milliseconds(300));
  cfg.link().readcom();
  headless.press(platform::key::kF1 + 1);
  const auto f2 = configbench::Clock::now();
  until([&] { return cfg.state().mode == configurator::kReadingAll; }, "sending all");
  while (cfg.link().output_room() < kOutBuffer) configbench::sleep_for(std::chrono::milliseconds(1));
  r.send_all = configbench::seconds_since(f2);
  return r;
}

}  // namespace

int main() {
  try {
    const double tick = 1.0 / platform::kTicksPerSecond;
    const int per_buffer = kOutBuffer / kOrderBytes;
    const int refills = static_cast<int>(std::ceil(static_cast<double>(kOrders - per_buffer) / per_buffer));
    std::printf("4700U against drivesim, %d orders of %d bytes; output buffer %d bytes, retry after 1..2 ticks\n",
                kOrders, kOrderBytes, kOutBuffer);
    for (int code : {96, 19, 38}) {
      const long baud = baud_of(code);
      const double line = kOrders * kOrderBytes * 10.0 / static_cast<double>(baud);
      const Run r = run(code);
      std::printf("  /BD%-2d %5ld bit/s\n", code, baud);
      std::printf("    reading 0..95:  %.3f s; line time %.3f s; ratio %.2f%s\n", r.read_all, line, r.read_all / line,
                  code == 96 ? " (target <= 1.15)" : "");
      std::printf("                    buffer/retry bound: %d refills of %d orders after 1..2 ticks each: %.3f .. %.3f s\n",
                  refills, per_buffer, refills * tick + line * per_buffer / kOrders,
                  refills * 2 * tick + line * per_buffer / kOrders);
      const double send_line = kSendAllBytes * 10.0 / static_cast<double>(baud);
      std::printf("    sending all:    %.3f s; line time %.3f s (%d bytes); ratio %.2f\n", r.send_all, send_line,
                  kSendAllBytes, r.send_all / send_line);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_configurator_read_all: %s\n", e.what());
    return 1;
  }
  return 0;
}
