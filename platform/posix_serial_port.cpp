#include "platform/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/major.h>
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/posix_line_settings.h"
#include "platform/serial_open_error.h"
#include "platform/wakeup.h"

namespace platform {

namespace {

// More than this in the kernel's output queue means the device is slower than
// our clock (or stalled): wait rather than pile up bytes the program can no
// longer take back.
constexpr int kMaxKernelQueue = 2;

// How far a run of bytes may fall behind its schedule and still catch up.
constexpr int kCatchUpFrames = 16;
constexpr std::chrono::milliseconds kCatchUpTime{50};

// While it sends, the transmitter wakes about this often and hands the kernel
// the frames that ended since (8 at 9600 bit/s): a wake per byte would cost
// more than the rest of the program together.
constexpr std::chrono::microseconds kBurstTime{8000};
constexpr int kMaxBurstFrames = 8;

std::chrono::nanoseconds frame_time_of(const LineSettings& s) {
  return std::chrono::nanoseconds(bits_per_frame(s) * 1'000'000'000LL / s.baud);
}

int burst_frames_of(std::chrono::nanoseconds frame) {
  const auto n = (std::chrono::nanoseconds(kBurstTime) + frame / 2) / frame;
  return static_cast<int>(std::clamp<decltype(n)>(n, 1, kMaxBurstFrames));
}

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

void close_pipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
}

void drain(int fd) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

std::string hang_up_text(const std::string& path) {
  return path + ": the line hung up (adapter pulled, or the other end closed)";
}

std::string loss_text(const std::string& path, int error) {
  // A terminal being hung up answers with EIO for a moment before reads return 0.
  if (error == EIO || error == ENXIO || error == ENODEV) return hang_up_text(path);
  return path + ": " + error_text(error);
}

struct RawCounters {
  unsigned overrun = 0, parity = 0, framing = 0, brk = 0;
};

// The driver's line error counters, where it keeps them (not on pseudo-terminals).
bool read_line_error_counters(int fd, RawCounters& out) {
#if defined(__linux__) && defined(TIOCGICOUNT)
  serial_icounter_struct ic{};
  if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
  out.overrun = static_cast<unsigned>(ic.overrun) + static_cast<unsigned>(ic.buf_overrun);
  out.parity = static_cast<unsigned>(ic.parity);
  out.framing = static_cast<unsigned>(ic.frame);
  out.brk = static_cast<unsigned>(ic.brk);
  return true;
#else
  (void)fd;
  (void)out;
  return false;
#endif
}

// A pseudo-terminal's slave lives, TIOCEXCL and all, for as long as its
// master is open (drivesim's end): set by a holder that is killed, the flag
// would refuse the line to every later program not run by root, while nobody
// uses it. A real device's state ends with its last close.
bool exclusive_flag_outlives_holders(dev_t device) {
#ifdef __linux__
  const unsigned m = major(device);
  return m == PTY_SLAVE_MAJOR ||
         (m >= UNIX98_PTY_SLAVE_MAJOR && m < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
#else
  (void)device;
  return true;  // not known here: the lock alone
#endif
}

void set_modem_lines(int fd, bool raise) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  // Pseudo-terminals have no modem lines and say so (ENOTTY, EINVAL).
  (void)ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &lines);
}

}  // namespace

OpenResult open_serial_port(const std::string& path, const LineSettings& settings, Wakeup* wakeup) {
  return PosixSerialPort::open(path, settings, wakeup);
}

OpenResult PosixSerialPort::open(const std::string& path, const LineSettings& settings, Wakeup* wakeup) {
  auto fail = [](std::string text) { return OpenResult{nullptr, std::move(text)}; };
  if (!line_settings_supported(settings))
    return fail(path + ": unsupported line settings " + describe(settings) +
                " (300 to 115200 bit/s, parity N, E or O, 5 to 8 data bits, 1 or 2 stop bits)");

  // Look before opening: opening a FIFO or some other file has effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(open_failure_message(path, errno));
  if (!S_ISCHR(st.st_mode)) return fail(not_a_serial_device_message(path, st.st_mode));

  // Non-blocking: an open must not wait for carrier, and the threads poll.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(open_failure_message(path, errno));
  auto give_up = [&](std::string text) {
    ::close(fd);
    return fail(std::move(text));
  };

  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    const int e = errno;
    if (e == ENOTTY || e == EINVAL) return give_up(not_a_serial_device_message(path, S_IFCHR));
    return give_up(open_failure_message(path, e));
  }
  // The lock keeps out every program that asks for it (ours, most terminal
  // programs), root's too, and dies with its holder however it dies. TIOCEXCL
  // also keeps out programs that do not ask (except root's), but only a close
  // clears it: it is set only where the device's last close takes it away.
  // Nothing is changed on the device before the line is ours.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    return give_up(e == EWOULDBLOCK ? in_use_message(path) : open_failure_message(path, e));
  }
  struct stat opened {};
  const bool exclusive = ::fstat(fd, &opened) == 0 && !exclusive_flag_outlives_holders(opened.st_rdev) &&
                         ioctl(fd, TIOCEXCL) == 0;
  auto undo = [&](std::string text) {
    (void)tcsetattr(fd, TCSANOW, &original);
    if (exclusive) (void)ioctl(fd, TIOCNXCL);
    return give_up(std::move(text));
  };

  termios wanted = original;
  apply_line_settings(wanted, settings);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0)
    return undo(path + ": cannot set " + describe(settings) + ": " + error_text(errno));
  // tcsetattr succeeds if any part was taken; see what the driver kept.
  termios got{};
  if (tcgetattr(fd, &got) != 0 || !termios_matches(got, settings))
    return undo(path + ": the device does not take " + describe(settings));

  // What was waiting before we came is not ours (the PC driver reads its RBR once).
  (void)tcflush(fd, TCIOFLUSH);
  set_modem_lines(fd, true);
  RawCounters counters;
  const bool counts_line_errors = read_line_error_counters(fd, counters);

  std::unique_ptr<PosixSerialPort> port;
  try {
    port.reset(new PosixSerialPort(path, fd, original, settings, wakeup, counts_line_errors));
  } catch (const std::exception& e) {
    set_modem_lines(fd, false);
    return undo(path + ": " + e.what());
  }
  port->line_error_base_ = {counters.overrun, counters.parity, counters.framing, counters.brk};
  port->exclusive_ = exclusive;
  try {
    port->receiver_ = std::thread([p = port.get()] { p->receive_loop(); });
    port->transmitter_ = std::thread([p = port.get()] { p->transmit_loop(); });
  } catch (const std::exception& e) {
    port.reset();  // close() puts the device back as it was
    return fail(path + ": " + e.what());
  }
  return OpenResult{std::move(port), {}};
}

PosixSerialPort::PosixSerialPort(std::string path, int fd, const termios& original, const LineSettings& settings,
                                 Wakeup* wakeup, bool counts_line_errors)
    : path_(std::move(path)),
      fd_(fd),
      original_(original),
      wakeup_(wakeup),
      counts_line_errors_(counts_line_errors),
      open_fd_(fd),
      settings_(settings),
      frame_time_(frame_time_of(settings)),
      burst_frames_(burst_frames_of(frame_time_of(settings))),
      next_free_(Clock::now()) {
  make_pipe(stop_pipe_);
  try {
    make_pipe(rx_wake_pipe_);
  } catch (...) {
    close_pipe(stop_pipe_);
    throw;
  }
}

PosixSerialPort::~PosixSerialPort() { close(); }

void PosixSerialPort::set_receive_handler(ReceiveHandler handler) {
  {
    std::lock_guard lock(handler_mutex_);
    receive_ = std::move(handler);
    has_receive_handler_.store(static_cast<bool>(receive_), std::memory_order_release);
  }
  // Bytes wait in the kernel until someone takes them; tell the receiver.
  const char c = 1;
  ssize_t r = write(rx_wake_pipe_[1], &c, 1);
  (void)r;
}

void PosixSerialPort::set_transmit_source(TransmitSource source) {
  std::lock_guard lock(source_mutex_);
  source_ = std::move(source);
}

void PosixSerialPort::kick_transmitter() {
  {
    std::lock_guard lock(kick_mutex_);
    kicked_ = true;
  }
  kick_cv_.notify_one();
}

void PosixSerialPort::send_byte(uint8_t b) {
  std::lock_guard transmitter(transmit_mutex_);
  if (stopping() || lost()) return;
  Clock::duration frame;
  Clock::time_point free;
  {
    std::lock_guard line(line_mutex_);
    frame = frame_time_;
    free = next_free_;
  }
  Clock::time_point slot = Clock::now();
  if (slot < free) {
    // Busy: the frame starts the moment the previous one ends.
    sleep_until(free);
    slot = free;
  } else if (slot - free < frame) {
    // A byte given within a frame would have waited in the UART's holding register.
    slot = free;
  }
  bool waited = false;
  if (!wait_for_kernel_room(frame, waited)) return;
  if (waited) slot = Clock::now();
  // Held for its frame time, as a UART's shift register would.
  const Clock::time_point done = slot + frame;
  sleep_until(done);
  std::lock_guard line(line_mutex_);
  next_free_ = done;
  put_on_line(&b, 1);
}

bool PosixSerialPort::configure(const LineSettings& settings) {
  if (!line_settings_supported(settings)) return false;
  std::lock_guard line(line_mutex_);
  if (stopping() || lost()) return false;
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return false;
  termios wanted = before;
  apply_line_settings(wanted, settings);
  termios got{};
  // TCSADRAIN: the byte still being shifted out leaves at the old speed.
  if (tcsetattr(fd_, TCSADRAIN, &wanted) != 0 || tcgetattr(fd_, &got) != 0 || !termios_matches(got, settings)) {
    (void)tcsetattr(fd_, TCSANOW, &before);
    return false;
  }
  settings_ = settings;
  frame_time_ = frame_time_of(settings);
  burst_frames_ = burst_frames_of(frame_time_);
  return true;
}

LineErrors PosixSerialPort::take_line_errors() {
  std::lock_guard lock(state_mutex_);
  const int fd = open_fd_.load();
  RawCounters now;
  if (fd < 0 || !counts_line_errors_ || !read_line_error_counters(fd, now)) return {};
  LineErrors e;
  e.overrun = now.overrun - line_error_base_.overrun;
  e.parity = now.parity - line_error_base_.parity;
  e.framing = now.framing - line_error_base_.framing;
  e.brk = now.brk - line_error_base_.brk;
  line_error_base_ = {now.overrun, now.parity, now.framing, now.brk};
  return e;
}

bool PosixSerialPort::lost() const { return lost_.load(std::memory_order_acquire); }

std::string PosixSerialPort::lost_reason() const {
  std::lock_guard lock(state_mutex_);
  return lost_reason_;
}

LineSettings PosixSerialPort::settings() const {
  std::lock_guard line(line_mutex_);
  return settings_;
}

int PosixSerialPort::native_handle() const { return open_fd_.load(); }

PosixSerialPort::Stats PosixSerialPort::stats() const {
  return Stats{receive_wakeups_.load(), transmit_wakeups_.load(), max_output_queue_.load()};
}

void PosixSerialPort::close() {
  std::lock_guard close_lock(close_mutex_);
  if (closed_) return;
  closed_ = true;
  stopping_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(kick_mutex_);
    kicked_ = true;
  }
  kick_cv_.notify_all();
  const char c = 1;
  ssize_t r = write(stop_pipe_[1], &c, 1);
  (void)r;
  if (receiver_.joinable()) receiver_.join();
  if (transmitter_.joinable()) transmitter_.join();

  // A send_byte() or configure() in progress ends before the device goes.
  std::lock_guard transmitter(transmit_mutex_);
  std::lock_guard line(line_mutex_);
  set_modem_lines(fd_, false);
  (void)tcsetattr(fd_, TCSANOW, &original_);
  if (exclusive_) (void)ioctl(fd_, TIOCNXCL);
  (void)flock(fd_, LOCK_UN);
  {
    std::lock_guard lock(state_mutex_);
    open_fd_.store(-1);
  }
  ::close(fd_);
  close_pipe(stop_pipe_);
  close_pipe(rx_wake_pipe_);
}

void PosixSerialPort::mark_lost(const std::string& reason) {
  {
    std::lock_guard lock(state_mutex_);
    if (lost_.load()) return;
    lost_reason_ = reason;
    lost_.store(true, std::memory_order_release);
  }
  if (wakeup_) wakeup_->notify();
}

// The receive interrupt. Sleeps in poll() until bytes, a hang-up or close();
// once the line is lost it stops, since a hung-up device stays readable forever.
void PosixSerialPort::receive_loop() {
  for (;;) {
    // Without a handler the bytes stay in the kernel; a hang-up is still seen.
    const short want = has_receive_handler_.load(std::memory_order_acquire) ? POLLIN : 0;
    pollfd fds[3] = {{fd_, want, 0}, {stop_pipe_[0], POLLIN, 0}, {rx_wake_pipe_[0], POLLIN, 0}};
    const int r = poll(fds, 3, -1);
    receive_wakeups_.fetch_add(1, std::memory_order_relaxed);
    if (r < 0) {
      if (errno == EINTR) continue;
      mark_lost(loss_text(path_, errno));
      return;
    }
    if (fds[1].revents) return;
    if (fds[2].revents) drain(rx_wake_pipe_[0]);
    const short got = fds[0].revents;
    if (got & POLLNVAL) {
      mark_lost(loss_text(path_, EBADF));
      return;
    }
    if (got & POLLIN) {
      // Bytes that came before a hang-up are handed over first.
      if (!deliver_available()) return;
      continue;
    }
    if (got & (POLLHUP | POLLERR)) {
      mark_lost(hang_up_text(path_));
      return;
    }
  }
}

// Reads what the kernel has, handing it over as one batch and notifying the
// wakeup once; false once the line is lost or closing.
bool PosixSerialPort::deliver_available() {
  uint8_t buf[256];
  bool handed_over = false;
  bool ok = true;
  for (;;) {
    if (stopping()) {
      ok = false;
      break;
    }
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      {
        std::lock_guard lock(handler_mutex_);
        if (receive_)
          for (ssize_t i = 0; i < n; ++i) receive_(buf[i]);
      }
      handed_over = true;
      // A short read took everything there was; poll() tells about the rest.
      if (n < static_cast<ssize_t>(sizeof buf)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    mark_lost(n == 0 ? hang_up_text(path_) : loss_text(path_, errno));
    ok = false;
    break;
  }
  if (handed_over && wakeup_) wakeup_->notify();
  return ok;
}

// The transmit interrupt: runs from a kick until the source has nothing more.
void PosixSerialPort::transmit_loop() {
  for (;;) {
    {
      std::unique_lock lock(kick_mutex_);
      kick_cv_.wait(lock, [this] { return kicked_; });
      kicked_ = false;
    }
    if (stopping()) return;
    std::lock_guard transmitter(transmit_mutex_);
    run_transmitter();
  }
}

// One run. As on a UART with a holding register, a byte is taken from the
// source when the frame before it begins (the first two at once), and it is
// handed to the kernel when its own frame is over, a burst at a time. Found
// empty, the source is not asked again in this run (the transmit interrupt
// switched off); the bytes already taken still leave, each the moment its
// frame ends, or at once if that has passed.
void PosixSerialPort::run_transmitter() {
  struct Taken {
    uint8_t byte;
    Clock::time_point end;  // of its frame
  };
  std::array<Taken, kMaxBurstFrames + 1> taken{};
  size_t count = 0;  // taken and not yet handed to the kernel, oldest first
  bool dry = false;  // the source had nothing more
  Clock::time_point cursor;  // where the next frame begins
  {
    std::lock_guard line(line_mutex_);
    // After idle the first frame begins at once, or when send_byte()'s is out.
    cursor = std::max(Clock::now(), next_free_);
  }
  for (;;) {
    if (stopping() || lost()) return;
    Clock::duration frame;
    int burst;
    {
      std::lock_guard line(line_mutex_);
      frame = frame_time_;
      burst = burst_frames_;
    }
    Clock::time_point now = Clock::now();
    // Late only through our own wake-up or a short stall of this thread: keep
    // to the schedule, so that the line keeps its rate. Further behind, begin
    // afresh instead of flooding the line.
    if (count == 0 && now - cursor > std::max<Clock::duration>(kCatchUpFrames * frame, kCatchUpTime)) cursor = now;
    while (!dry && count < taken.size() && cursor <= now + frame) {
      std::optional<uint8_t> b;
      {
        std::lock_guard lock(source_mutex_);
        if (source_) b = source_();
      }
      if (!b) {
        dry = true;
        break;
      }
      cursor += frame;
      taken[count++] = {*b, cursor};
    }
    size_t due = 0;
    while (due < count && taken[due].end <= now) ++due;
    if (due > 0) {
      bool waited = false;
      if (!wait_for_kernel_room(frame, waited)) return;
      std::array<uint8_t, kMaxBurstFrames + 1> bytes{};
      for (size_t i = 0; i < due; ++i) bytes[i] = taken[i].byte;
      {
        std::lock_guard line(line_mutex_);
        next_free_ = taken[due - 1].end;
        if (!put_on_line(bytes.data(), due)) return;
      }
      std::move(taken.begin() + static_cast<std::ptrdiff_t>(due), taken.begin() + static_cast<std::ptrdiff_t>(count),
                taken.begin());
      count -= due;
      const auto stalled = Clock::now() - now;
      if (waited || stalled > std::max<Clock::duration>(frame, kBurstTime)) {
        // The device took its time (slower than our clock, or a far end that
        // stopped reading): what follows keeps its distance from now on.
        cursor += stalled;
        for (size_t i = 0; i < count; ++i) taken[i].end += stalled;
      }
    }
    if (count == 0 && dry) {
      std::lock_guard line(line_mutex_);
      next_free_ = std::max(next_free_, cursor);
      return;
    }
    // Next: when a burst's frames are over, or the last byte's once the source is dry.
    Clock::time_point wake = cursor;
    if (count > 0) wake = dry ? taken[count - 1].end : taken[0].end + (burst - 1) * frame;
    transmit_wakeups_.fetch_add(1, std::memory_order_relaxed);
    sleep_until(wake);
  }
}

// Sleeps while the kernel holds more than a couple of bytes: the device is
// slower than our clock, or stalled. False if the line is closing or lost.
bool PosixSerialPort::wait_for_kernel_room(Clock::duration frame, bool& waited) {
  for (;;) {
    if (stopping() || lost()) return false;
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return true;
    int seen = max_output_queue_.load(std::memory_order_relaxed);
    while (queued > seen && !max_output_queue_.compare_exchange_weak(seen, queued)) {
    }
    if (queued <= kMaxKernelQueue) return true;
    waited = true;
    sleep_until(Clock::now() + (queued - kMaxKernelQueue) * frame);
  }
}

// Hands bytes whose frames are over to the kernel: a pseudo-terminal's far
// end sees them when a real line would have delivered them. False if the
// line is lost or closing.
bool PosixSerialPort::put_on_line(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd_, bytes, n);
    if (w > 0) {
      bytes += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The far end of a pseudo-terminal has stopped reading: wait for room.
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        mark_lost(loss_text(path_, errno));
        return false;
      }
      if (fds[1].revents) return false;
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[0].revents & POLLOUT)) {
        mark_lost(hang_up_text(path_));
        return false;
      }
      continue;
    }
    mark_lost(w < 0 ? loss_text(path_, errno) : hang_up_text(path_));
    return false;
  }
  return true;
}

void PosixSerialPort::sleep_until(Clock::time_point when) {
  // steady_clock is CLOCK_MONOTONIC; absolute deadlines keep the pace exact.
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(since_epoch / 1'000'000'000LL);
  ts.tv_nsec = static_cast<long>(since_epoch % 1'000'000'000LL);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace platform
