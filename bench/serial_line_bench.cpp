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
#include <stdexcept>
#include <string>

#include "platform/posix/line_service.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kBytes = 960;

struct Figures {
  double far_end_s = 0;     // kick to the last byte at the far end
  double line_rate_s = 0;   // what the line rate says
  int max_kernel_queue = -1;  // TIOCOUTQ as the transmitter saw it; -1: not asked (a pseudo-terminal's is empty)
  int max_far_end_backlog = 0;  // bytes the kernel held for the far end
  unsigned long bursts = 0;     // hand-overs to the kernel
};

// The program's output buffer: kBytes bytes of 0x55.
struct Outbox : platform::TransmitSource {
  size_t left = kBytes;
  size_t waiting() const override { return left; }
  uint8_t take() override {
    --left;
    return 0x55;
  }
};

Figures measure(long baud) {
  using Clock = std::chrono::steady_clock;
  platform::PseudoTerminal pty;
  platform::LineService lines;
  const platform::LineSettings settings{baud, 'n', 8, 1};
  platform::OpenResult opened = platform::PosixSerialPort::open(pty.slave_path(), settings, lines);
  if (!opened.port) throw std::runtime_error(opened.error);
  auto* port = static_cast<platform::PosixSerialPort*>(opened.port.get());
  Outbox outbox;
  port->set_transmit_source(&outbox);

  // One thread, as in the programs: it sleeps in the line service, which
  // sends, and reads the far end when that has bytes.
  Figures f;
  Clock::time_point last{};
  int got = 0;
  const Clock::time_point start = Clock::now();
  port->kick_transmitter();
  const auto give_up = start + std::chrono::seconds(30);
  while (got < kBytes && Clock::now() < give_up) {
    pollfd p[1] = {{pty.master_fd(), POLLIN, 0}};
    lines.sleep(p, Clock::now() + std::chrono::milliseconds(200));
    if (!(p[0].revents & POLLIN)) continue;
    int waiting = 0;
    if (ioctl(pty.master_fd(), FIONREAD, &waiting) == 0) f.max_far_end_backlog = std::max(f.max_far_end_backlog, waiting);
    char buf[4096];
    const ssize_t n = read(pty.master_fd(), buf, sizeof buf);
    if (n > 0) got += static_cast<int>(n);
    last = Clock::now();
  }
  port->close();

  f.far_end_s = std::chrono::duration<double>(last - start).count();
  f.line_rate_s = double(kBytes) * platform::bits_per_frame(settings) / double(baud);
  f.max_kernel_queue = port->stats().max_output_queue;
  f.bursts = port->stats().transmit_bursts;
  return f;
}

}  // namespace

static void BM_SerialLine960Bytes(benchmark::State& state) {
  for (auto _ : state) {
    const Figures f = measure(state.range(0));
    state.SetIterationTime(f.far_end_s);
    state.counters["line_rate_ms"] = f.line_rate_s * 1000.0;
    state.counters["max_kernel_outq"] = f.max_kernel_queue;
    state.counters["max_far_end_backlog"] = f.max_far_end_backlog;
    state.counters["bursts"] = static_cast<double>(f.bursts);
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
