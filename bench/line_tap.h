// A serial line of the benchmark's own between a program and drivesim. The
// program opens path() as its device; the tap passes every byte on to
// drivesim's line at once, and back, and notes when each chunk passed. The
// line speed the program sets is set on drivesim's side too, which follows it.
//
// On a pseudo-terminal a byte takes no time, so the tap lays the chunks out
// as a UART would send them: each byte takes 10 bit times and starts when it
// has been written and the byte before it has gone (wire_frames()). A
// program that keeps its line full shows its frames back to back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace bench {

inline constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;

struct Chunk {
  Clock::time_point at;
  bool to_drive = false;  // from the program to the drive
  std::string bytes;
};

// A frame (STX .. ETX and its checksum) or a lone byte outside a frame (ACK,
// NAK), with the times its first byte started and its last byte ended on the
// wire, in seconds from the tap's start.
struct WireFrame {
  bool to_drive = false;
  std::string bytes;
  double start_s = 0, end_s = 0;
  bool is_frame() const { return !bytes.empty() && static_cast<uint8_t>(bytes[0]) == kStx; }
  char letter() const { return bytes.size() > 2 ? bytes[2] : 0; }
  int param() const { return bytes.size() > 3 ? static_cast<uint8_t>(bytes[3]) - 0x30 : -1; }
  // The 4 hex digits of a 10-byte frame (a data order or an answer).
  int value() const {
    if (bytes.size() != 10) return -1;
    const std::string digits = bytes.substr(4, 4);
    char* end = nullptr;
    const unsigned long v = std::strtoul(digits.c_str(), &end, 16);
    return *end ? -1 : static_cast<int>(v);
  }
};

class LineTap {
 public:
  explicit LineTap(const std::string& drive_link) {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    path_ = name;
    held_slave_ = slave;  // held open, so that the line never hangs up between two opens by the program
    raw(held_slave_, 9600);
    drive_ = ::open(drive_link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (drive_ < 0) throw std::runtime_error("cannot open " + drive_link);
    raw(drive_, 9600);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    t0_ = Clock::now();
  }
  ~LineTap() {
    if (thread_.joinable()) {
      const char c = 1;
      ssize_t r = ::write(stop_pipe_[1], &c, 1);
      (void)r;
      thread_.join();
    }
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::close(drive_);
    ::close(held_slave_);
    ::close(master_);
  }
  LineTap(const LineTap&) = delete;
  LineTap& operator=(const LineTap&) = delete;

  const std::string& path() const { return path_; }

  // Starts passing bytes on; after the program has been forked, so that no
  // thread of ours runs while it is.
  void start() { thread_ = std::thread([this] { run(); }); }

  long baud() const { return baud_.load(); }
  double byte_time() const { return 10.0 / static_cast<double>(baud()); }
  Clock::time_point t0() const { return t0_; }
  double now_s() const { return seconds_since(t0_); }

  std::vector<Chunk> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

  // Both directions as frames on the wire, in the order their first bytes started.
  std::vector<WireFrame> wire_frames() const { return wire_frames(byte_time()); }
  // The same at a byte time of `t` seconds: for a program that has ended,
  // and whose line went back to the speed it had before.
  std::vector<WireFrame> wire_frames(double t) const {
    const std::vector<Chunk> all = chunks();
    std::vector<WireFrame> frames;
    for (bool to_drive : {true, false}) {
      double free_at = 0;  // when the byte before has gone
      WireFrame current;
      current.to_drive = to_drive;
      bool after_etx = false;
      for (const Chunk& c : all) {
        if (c.to_drive != to_drive) continue;
        const double at = seconds_between(t0_, c.at);
        for (char ch : c.bytes) {
          const double start = std::max(at, free_at);
          free_at = start + t;
          const auto b = static_cast<uint8_t>(ch);
          if (current.bytes.empty()) {
            current.start_s = start;
            current.bytes += ch;
            current.end_s = free_at;
            if (b != kStx) {  // a lone byte
              frames.push_back(current);
              current.bytes.clear();
            }
            continue;
          }
          current.bytes += ch;
          current.end_s = free_at;
          if (after_etx) {  // the checksum ends the frame
            frames.push_back(current);
            current.bytes.clear();
            after_etx = false;
          } else if (b == kEtx) {
            after_etx = true;
          }
        }
      }
    }
    std::sort(frames.begin(), frames.end(), [](const WireFrame& a, const WireFrame& b) { return a.start_s < b.start_s; });
    return frames;
  }

  // Seconds since the last byte passed either way (since the start if none has).
  double quiet_for() const {
    std::lock_guard lock(mutex_);
    return seconds_since(chunks_.empty() ? t0_ : chunks_.back().at);
  }

 private:
  static void raw(int fd, long baud) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    const speed_t s = baud == 38400 ? B38400 : baud == 19200 ? B19200 : B9600;
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    tcsetattr(fd, TCSANOW, &t);
  }

  // drivesim paces its replies by the speed of its own line: the program's.
  void follow_speed() {
    termios t{};
    if (tcgetattr(master_, &t) != 0) return;
    const speed_t s = cfgetospeed(&t);
    const long baud = s == B38400 ? 38400 : s == B19200 ? 19200 : s == B9600 ? 9600 : 0;
    if (baud && baud != baud_.load()) {
      baud_ = baud;
      raw(drive_, baud);
    }
  }

  void pass(int from, int to, bool to_drive) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) return;
      const auto at = Clock::now();
      {
        std::lock_guard lock(mutex_);
        chunks_.push_back({at, to_drive, std::string(buf, static_cast<size_t>(n))});
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buf + done, static_cast<size_t>(n - done));
        if (w > 0) {
          done += w;
        } else if (w < 0 && errno == EAGAIN) {
          pollfd p{to, POLLOUT, 0};
          ::poll(&p, 1, 100);
        } else if (w < 0 && errno != EINTR) {
          break;
        }
      }
    }
  }

  void run() {
    for (;;) {
      follow_speed();
      pollfd p[3] = {{master_, POLLIN, 0}, {drive_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      // The speed is set once, before the first order: a short look-again is enough.
      if (::poll(p, 3, 20) < 0 && errno != EINTR) return;
      if (p[2].revents) return;
      follow_speed();
      if (p[0].revents & POLLIN) pass(master_, drive_, true);
      if (p[1].revents & POLLIN) pass(drive_, master_, false);
    }
  }

  int master_ = -1, held_slave_ = -1, drive_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::string path_;
  std::atomic<long> baud_{9600};
  Clock::time_point t0_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Chunk> chunks_;
};

// The frames of one direction, from index `from` of `frames` on.
inline std::vector<WireFrame> frames_of(const std::vector<WireFrame>& frames, bool to_drive, size_t from = 0) {
  std::vector<WireFrame> out;
  for (size_t i = from; i < frames.size(); ++i)
    if (frames[i].to_drive == to_drive) out.push_back(frames[i]);
  return out;
}

// A run of frames on the wire: how long from the first byte to the last,
// how many bytes, and the longest pause between two of them.
struct WireSpan {
  double seconds = 0;
  size_t bytes = 0;
  double longest_gap_s = 0;
};

inline WireSpan span_of(const std::vector<WireFrame>& frames) {
  WireSpan s;
  if (frames.empty()) return s;
  double start = frames.front().start_s, end = frames.front().end_s, last_end = frames.front().start_s;
  for (const WireFrame& f : frames) {
    s.bytes += f.bytes.size();
    s.longest_gap_s = std::max(s.longest_gap_s, f.start_s - last_end);
    last_end = std::max(last_end, f.end_s);
    start = std::min(start, f.start_s);
    end = std::max(end, f.end_s);
  }
  s.seconds = end - start;
  return s;
}

}  // namespace bench
