// What the line's trace costs the line. Printed beside their limits:
// - the program thread's time per traced frame (a 10-byte answer frame),
//   into a file that keeps up and into one that holds still (a pipe nobody
//   reads): well under the 2.6 ms such a frame takes on the line at 38400;
// - 960 bytes sent and 960 received at 38400 bit/s on a pseudo-terminal,
//   timed at the far end, untraced, traced and traced into the still file:
//   the same line time every way (10 bit times per byte, plus a burst).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/line_trace.h"
#include "platform/pacer.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kAnswer[] = {0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x33, 0x03, 0x51};

enum class Sink { kNone, kFile, kStill };
const char* name(Sink s) { return s == Sink::kNone ? "untraced" : s == Sink::kFile ? "traced" : "traced, file still"; }

// A trace into /tmp, or into a pipe that nobody reads (its read end kept in `still_fd`).
std::unique_ptr<platform::LineTrace> make_trace(Sink sink, int& still_fd, const std::string& path) {
  if (sink == Sink::kNone) return nullptr;
  if (sink == Sink::kFile) {
    std::string error;
    auto t = platform::LineTrace::create(path, "bench", error);
    if (!t) throw std::runtime_error(error);
    return t;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  still_fd = fds[0];
  return platform::LineTrace::on_descriptor(fds[1], "in a pipe", "bench");
}

// Lets a still pipe's writer finish: its read end is drained to the end.
void release(std::unique_ptr<platform::LineTrace>& trace, int still_fd) {
  if (!trace) return;
  std::thread drain;
  if (still_fd >= 0)
    drain = std::thread([still_fd] {
      char buf[65536];
      while (read(still_fd, buf, sizeof buf) > 0) {
      }
    });
  trace->finish();
  if (drain.joinable()) drain.join();
  if (still_fd >= 0) close(still_fd);
}

struct PerFrame {
  double ns = 0;
  unsigned long long lost = 0;
};

PerFrame per_frame(Sink sink) {
  constexpr int kFrames = 200000;
  int still = -1;
  auto trace = make_trace(sink, still, "/tmp/bench_line_trace.trace");
  trace->opened("/dev/ttyUSB0", {}, true);
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) trace->received(kAnswer, sizeof kAnswer);
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kFrames;
  const unsigned long long lost = trace->lost_lines();
  release(trace, still);
  std::remove("/tmp/bench_line_trace.trace");
  return {ns, lost};
}

struct Outbox : platform::TransmitSource {
  size_t left = 960;
  size_t waiting() const override { return left; }
  uint8_t take() override { return kAnswer[--left % sizeof kAnswer]; }
};

struct LineFigures {
  double far_end_s = 0;  // kick to the last byte at the far end
  double received_s = 0;  // the far end's first write to the program's last byte
  unsigned long long lost = 0;
};

LineFigures line(Sink sink) {
  int still = -1;
  auto trace = make_trace(sink, still, "/tmp/bench_line_trace_line.trace");
  if (trace && sink == Sink::kStill) {
    // Full from the start: 1 MiB of lines the pipe never takes.
    for (int i = 0; i < 40000; ++i) trace->received(kAnswer, sizeof kAnswer);
  }
  platform::PseudoTerminal pty;
  platform::LineService lines;
  lines.set_trace(trace.get());
  platform::OpenResult opened = platform::PosixSerialPort::open(pty.slave_path(), {38400, 'n', 8, 1}, lines);
  if (!opened.port) throw std::runtime_error(opened.error);
  Outbox outbox;
  size_t received = 0;
  opened.port->set_transmit_source(&outbox);
  opened.port->set_receive_handler([&](uint8_t) { ++received; });

  LineFigures f;
  size_t got = 0;
  Clock::time_point last_out{}, last_in{};
  const auto start = Clock::now();
  opened.port->kick_transmitter();
  // The far end sends its 960 bytes paced as a UART would: a burst at a time.
  platform::Pacer pacer(platform::frame_time_ns(38400));
  const auto ns = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(); };
  pacer.start(ns());
  size_t far_sent = 0;
  const auto give_up = start + std::chrono::seconds(30);
  while ((got < 960 || received < 960) && Clock::now() < give_up) {
    std::optional<Clock::time_point> until = Clock::now() + std::chrono::milliseconds(200);
    if (auto next = pacer.next_burst(960 - far_sent)) until = start + std::chrono::nanoseconds(*next);
    pollfd p[1] = {{pty.master_fd(), POLLIN, 0}};
    lines.sleep(p, until);
    if (p[0].revents & POLLIN) {
      char buf[4096];
      const ssize_t n = read(pty.master_fd(), buf, sizeof buf);
      if (n > 0) got += static_cast<size_t>(n), last_out = Clock::now();
    }
    pacer.catch_up(ns());
    if (const size_t due = pacer.due(ns(), 960 - far_sent)) {
      std::string bytes(due, '\x55');
      if (write(pty.master_fd(), bytes.data(), due) == static_cast<ssize_t>(due)) far_sent += due, pacer.sent(due);
      if (far_sent == 960) pacer.stop();
    }
    if (received == 960 && last_in == Clock::time_point{}) last_in = Clock::now();
  }
  opened.port->close();
  lines.set_trace(nullptr);
  f.far_end_s = std::chrono::duration<double>(last_out - start).count();
  f.received_s = std::chrono::duration<double>(last_in - start).count();
  if (trace) f.lost = trace->lost_lines();
  release(trace, still);
  std::remove("/tmp/bench_line_trace_line.trace");
  return f;
}

}  // namespace

int main() {
  std::printf("The program thread's time per traced 10-byte frame (limit 10000 ns; the frame takes 2604000 ns at 38400 bit/s)\n");
  std::printf("%20s  %12s  %12s\n", "", "ns/frame", "lines lost");
  for (Sink s : {Sink::kFile, Sink::kStill}) {
    const PerFrame f = per_frame(s);
    std::printf("%20s  %12.0f  %12llu\n", name(s), f.ns, f.lost);
  }
  std::printf("\n960 bytes each way at 38400 bit/s on a pseudo-terminal (line time 0.250 s; limit 0.250 s + 2 bursts = 0.279 s)\n");
  std::printf("%20s  %14s  %14s  %12s\n", "", "sent (s)", "received (s)", "lines lost");
  for (Sink s : {Sink::kNone, Sink::kFile, Sink::kStill}) {
    const LineFigures f = line(s);
    std::printf("%20s  %14.3f  %14.3f  %12llu\n", name(s), f.far_end_s, f.received_s, f.lost);
  }
  return 0;
}
