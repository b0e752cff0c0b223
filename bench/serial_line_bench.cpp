// Time for 960 bytes to leave the serial line, measured where a drive would
// see them: at the master side of a pseudo-terminal. A UART takes 10 bit
// times per byte, so 960 bytes at 9600 bit/s take 1.0 s; a transmitter that
// let the kernel swallow them would show a few milliseconds instead.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/posix_line_settings.h"
#include "platform/posix_serial_port.h"
#include "platform/pty.h"

#ifdef HAVE_GOOGLE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

namespace {

constexpr int kBytes = 960;

struct Figures {
  double far_end_s = 0;     // kick to the last byte at the far end
  double line_rate_s = 0;   // what the line rate says
  int max_kernel_queue = -1;  // TIOCOUTQ as the transmitter saw it
  int max_far_end_backlog = 0;  // bytes the kernel held for the far end
};

Figures measure(long baud) {
  using Clock = std::chrono::steady_clock;
  platform::PseudoTerminal pty;
  const platform::LineSettings settings{baud, 'n', 8, 1};
  platform::OpenResult opened = platform::PosixSerialPort::open(pty.slave_path(), settings, nullptr);
  if (!opened.port) throw std::runtime_error(opened.error);
  auto* port = static_cast<platform::PosixSerialPort*>(opened.port.get());

  std::mutex mutex;
  std::deque<uint8_t> outbox(kBytes, 0x55);
  port->set_transmit_source([&]() -> std::optional<uint8_t> {
    std::lock_guard lock(mutex);
    if (outbox.empty()) return std::nullopt;
    const uint8_t b = outbox.front();
    outbox.pop_front();
    return b;
  });

  Figures f;
  Clock::time_point last{};
  std::thread far_end([&] {
    int got = 0;
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (got < kBytes && Clock::now() < give_up) {
      pollfd p{pty.master_fd(), POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      int waiting = 0;
      if (ioctl(pty.master_fd(), FIONREAD, &waiting) == 0) f.max_far_end_backlog = std::max(f.max_far_end_backlog, waiting);
      char buf[4096];
      const ssize_t n = read(pty.master_fd(), buf, sizeof buf);
      if (n > 0) got += static_cast<int>(n);
      last = Clock::now();
    }
  });
  const Clock::time_point start = Clock::now();
  port->kick_transmitter();
  far_end.join();
  port->close();

  f.far_end_s = std::chrono::duration<double>(last - start).count();
  f.line_rate_s = double(kBytes) * platform::bits_per_frame(settings) / double(baud);
  f.max_kernel_queue = port->stats().max_output_queue;
  return f;
}

}  // namespace

#ifdef HAVE_GOOGLE_BENCHMARK

static void BM_SerialLine960Bytes(benchmark::State& state) {
  for (auto _ : state) {
    const Figures f = measure(state.range(0));
    state.SetIterationTime(f.far_end_s);
    state.counters["line_rate_ms"] = f.line_rate_s * 1000.0;
    state.counters["max_kernel_outq"] = f.max_kernel_queue;
    state.counters["max_far_end_backlog"] = f.max_far_end_backlog;
  }
  state.SetLabel("960 bytes at " + std::to_string(state.range(0)) + " bit/s, pty far end");
}
BENCHMARK(BM_SerialLine960Bytes)
    ->Arg(9600)
    ->Arg(19200)
    ->Arg(38400)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

#else

int main() {
  std::printf("960 bytes leaving the serial line, timed at the far end of a pseudo-terminal\n");
  std::printf("%10s  %12s  %13s  %16s  %19s\n", "bit/s", "far end (s)", "line rate (s)", "max kernel outq", "max far-end backlog");
  for (long baud : {9600L, 19200L, 38400L}) {
    const Figures f = measure(baud);
    std::printf("%10ld  %12.3f  %13.3f  %16d  %19d\n", baud, f.far_end_s, f.line_rate_s, f.max_kernel_queue,
                f.max_far_end_backlog);
  }
  return 0;
}

#endif
