#include "platform/posix/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/major.h>
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/line_trace.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/serial_open_error.h"

namespace platform {

namespace {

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

enum class DeviceKind { kPseudoTerminal, kLine, kUnknown };

DeviceKind kind_of(dev_t device) {
#ifdef __linux__
  const unsigned m = major(device);
  const bool pty = m == PTY_SLAVE_MAJOR ||
                   (m >= UNIX98_PTY_SLAVE_MAJOR && m < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT);
  return pty ? DeviceKind::kPseudoTerminal : DeviceKind::kLine;
#else
  (void)device;
  return DeviceKind::kUnknown;
#endif
}

// A pseudo-terminal's slave lives, TIOCEXCL and all, for as long as its
// master is open (drivesim's end): set by a holder that is killed, the flag
// would refuse the line to every later program not run by root, while nobody
// uses it. A real device's state ends with its last close. Where the kind is
// not known: the lock alone.
bool exclusive_flag_outlives_holders(DeviceKind kind) { return kind != DeviceKind::kLine; }

// A UART or an adapter sends at the line rate itself; a pseudo-terminal's
// far end reads what is written at once.
Transmitter::Feed feed_of(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kLine: return Transmitter::Feed::kWhenLineFree;
    case DeviceKind::kPseudoTerminal: return Transmitter::Feed::kWhenSent;
    default: return Transmitter::Feed::kWhenSentInBursts;
  }
}

// The file a path leads to, links followed; the path itself if that cannot
// be told (then looking at it gives the reason).
std::string resolved_path(const std::string& path) {
  char* target = realpath(path.c_str(), nullptr);
  if (!target) return path;
  std::string resolved(target);
  std::free(target);
  return resolved;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_modem_lines(int fd, bool raise) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  // Pseudo-terminals have no modem lines and say so (ENOTTY, EINVAL).
  (void)ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &lines);
}

}  // namespace

std::string com_port_device(int n) { return "/dev/ttyS" + std::to_string(n - 1); }

OpenResult open_serial_port(const std::string& path, const LineSettings& settings, LineService& service) {
  return PosixSerialPort::open(path, settings, service);
}

OpenResult PosixSerialPort::open(const std::string& path, const LineSettings& settings, LineService& service) {
  auto fail = [](std::string text) { return OpenResult{nullptr, std::move(text)}; };
  if (!line_settings_supported(settings))
    return fail(device_name(path) + ": unsupported line settings " + describe(settings) +
                " (300 to 115200 bit/s, parity N, E or O, 5 to 8 data bits, 1 or 2 stop bits)");

  // A link (/dev/serial/by-id/...) is followed once: what is looked at is
  // what is opened, even if udev moves the link in between. Messages name
  // the path as given.
  const std::string device = resolved_path(path);
  // Look before opening: opening a FIFO or some other file has effects of its own.
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return fail(open_failure_message(path, errno));
  if (!S_ISCHR(st.st_mode)) return fail(not_a_serial_device_message(path, st.st_mode));

  // Non-blocking: an open must not wait for carrier, and the wait polls.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
  const DeviceKind kind = ::fstat(fd, &opened) == 0 ? kind_of(opened.st_rdev) : DeviceKind::kUnknown;
  const bool exclusive = !exclusive_flag_outlives_holders(kind) && ioctl(fd, TIOCEXCL) == 0;
  auto undo = [&](std::string text) {
    (void)tcsetattr(fd, TCSANOW, &original);
    if (exclusive) (void)ioctl(fd, TIOCNXCL);
    return give_up(std::move(text));
  };

  termios wanted = original;
  apply_line_settings(wanted, settings);
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
    const int e = errno;  // before device_name looks at the path
    return undo(device_name(path) + ": cannot set " + describe(settings) + ": " + error_text(e));
  }
  // tcsetattr succeeds if any part was taken; see what the driver kept.
  termios got{};
  if (tcgetattr(fd, &got) != 0 || !termios_matches(got, settings))
    return undo(device_name(path) + ": the device does not take " + describe(settings));

  // What was waiting before we came is not ours (the PC driver reads its RBR once).
  (void)tcflush(fd, TCIOFLUSH);
  set_modem_lines(fd, true);
  RawCounters counters;
  const bool counts_line_errors = read_line_error_counters(fd, counters);

  std::unique_ptr<PosixSerialPort> port(
      new PosixSerialPort(path, fd, original, settings, service, counts_line_errors, feed_of(kind)));
  port->line_error_base_ = {counters.overrun, counters.parity, counters.framing, counters.brk};
  port->traced_error_base_ = port->line_error_base_;
  port->exclusive_ = exclusive;
  if (LineTrace* trace = service.trace()) trace->opened(path, settings, counts_line_errors);
  return OpenResult{std::move(port), {}};
}

PosixSerialPort::PosixSerialPort(std::string path, int fd, const termios& original, const LineSettings& settings,
                                 LineService& service, bool counts_line_errors, Transmitter::Feed feed)
    : path_(std::move(path)),
      fd_(fd),
      original_(original),
      service_(service),
      counts_line_errors_(counts_line_errors),
      settings_(settings),
      pseudo_terminal_(feed == Transmitter::Feed::kWhenSent),
      transmitter_(*this, feed, frame_time_ns(settings.baud, bits_per_frame(settings))) {
  service_.attach(*this);
}

PosixSerialPort::~PosixSerialPort() { close(); }

PosixSerialPort::Stats PosixSerialPort::stats() const {
  Stats s;
  s.receive_services = receive_services_;
  s.transmit_bursts = transmitter_.stats().bursts;
  s.max_output_queue = transmitter_.stats().max_device_queue;
  return s;
}

void PosixSerialPort::set_receive_handler(ReceiveHandler handler) { receive_ = std::move(handler); }

void PosixSerialPort::set_transmit_source(TransmitSource* source) { transmitter_.set_source(source); }

void PosixSerialPort::kick_transmitter() {
  if (live()) transmitter_.kick(now_ns());
}

bool PosixSerialPort::configure(const LineSettings& settings) {
  if (!line_settings_supported(settings) || !live()) return false;
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return false;
  termios wanted = before;
  apply_line_settings(wanted, settings);
  termios got{};
  // TCSADRAIN: the bytes the kernel still holds (a burst at most) leave at the old speed.
  if (tcsetattr(fd_, TCSADRAIN, &wanted) != 0 || tcgetattr(fd_, &got) != 0 || !termios_matches(got, settings)) {
    (void)tcsetattr(fd_, TCSANOW, &before);
    return false;
  }
  settings_ = settings;
  transmitter_.set_frame_ns(frame_time_ns(settings.baud, bits_per_frame(settings)));
  if (LineTrace* trace = service_.trace()) trace->settings_changed(settings);
  return true;
}

LineErrors PosixSerialPort::take_line_errors() {
  RawCounters now;
  if (closed_ || !counts_line_errors_ || !read_line_error_counters(fd_, now)) return {};
  LineErrors e;
  e.overrun = now.overrun - line_error_base_.overrun;
  e.parity = now.parity - line_error_base_.parity;
  e.framing = now.framing - line_error_base_.framing;
  e.brk = now.brk - line_error_base_.brk;
  line_error_base_ = {now.overrun, now.parity, now.framing, now.brk};
  return e;
}

void PosixSerialPort::close() {
  if (closed_) return;
  closed_ = true;
  if (LineTrace* trace = service_.trace()) trace->closed();
  service_.detach(*this);
  receive_ = nullptr;
  transmitter_.set_source(nullptr);
  set_modem_lines(fd_, false);
  (void)tcsetattr(fd_, TCSANOW, &original_);
  if (exclusive_) (void)ioctl(fd_, TIOCNXCL);
  (void)flock(fd_, LOCK_UN);
  ::close(fd_);
}

void PosixSerialPort::mark_lost(const std::string& reason) {
  if (lost_) return;
  lost_ = true;
  lost_reason_ = reason;
  if (LineTrace* trace = service_.trace()) trace->lost(reason);
}

// The trace reads the driver's counters apart from the program, which takes
// its own differences in take_line_errors().
void PosixSerialPort::trace_line_errors(LineTrace& trace) {
  RawCounters now;
  if (!counts_line_errors_ || !read_line_error_counters(fd_, now)) return;
  const Counters& was = traced_error_base_;
  trace.line_errors(LineErrors{now.overrun - was.overrun, now.parity - was.parity, now.framing - was.framing,
                               now.brk - was.brk});
  traced_error_base_ = {now.overrun, now.parity, now.framing, now.brk};
}

// A lost line is watched no more: a hung-up device stays readable forever.
// Without a receive handler the bytes stay in the kernel; a hang-up is still
// reported.
// A byte that comes while the transmitter is about to hand on waits for that
// service (Transmitter::receive_may_wait): one wake for both.
pollfd PosixSerialPort::watched() const {
  if (!live()) return {-1, 0, 0};
  receive_waits_ = receive_ && transmitter_.receive_may_wait(now_ns());
  short events = receive_ && !receive_waits_ ? POLLIN : 0;
  if (transmitter_.wants_writable()) events |= POLLOUT;
  return {fd_, events, 0};
}

std::optional<ServicedLine::Time> PosixSerialPort::next_due() const {
  if (!live()) return std::nullopt;
  const std::optional<int64_t> due = transmitter_.next_due();
  if (!due) return std::nullopt;
  return Time(std::chrono::nanoseconds(*due));
}

bool PosixSerialPort::service(short revents) {
  if (!live()) return false;
  bool news = false;
  if (revents & POLLNVAL) {
    mark_lost(loss_text(path_, EBADF));
    return true;
  }
  // Bytes that came before a hang-up are handed over first.
  if (((revents & POLLIN) || receive_waits_) && receive_) news = receive();
  if (LineTrace* trace = service_.trace(); trace && revents != 0 && !closed_) trace_line_errors(*trace);
  if (live() && (revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) mark_lost(hang_up_text(path_));
  if (live()) {
    const bool writable = (revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    news |= transmitter_.service(now_ns(), writable, service_.trace());
  }
  return news || lost_;
}

// The receive interrupt: everything the kernel has, byte by byte.
bool PosixSerialPort::receive() {
  uint8_t buf[256];
  bool handed_over = false;
  while (live() && receive_) {
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) {
      if (LineTrace* trace = service_.trace()) trace->received(buf, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) receive_(buf[i]);
      handed_over = true;
      // A short read took everything there was; the next wait tells about the rest.
      if (n < static_cast<ssize_t>(sizeof buf)) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    mark_lost(n == 0 ? hang_up_text(path_) : loss_text(path_, errno));
  }
  if (handed_over) ++receive_services_;
  return handed_over;
}

// The kernel takes what it has room for; a pseudo-terminal whose far end
// has stopped reading takes nothing more for now.
std::optional<size_t> PosixSerialPort::write(std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    mark_lost(w < 0 ? loss_text(path_, errno) : hang_up_text(path_));
    return std::nullopt;
  }
  return done;
}

// A pseudo-terminal's queue is always empty: it is not asked about.
std::optional<size_t> PosixSerialPort::queued() {
  if (pseudo_terminal_) return std::nullopt;
  int n = 0;
  if (ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return std::nullopt;
  return static_cast<size_t>(n);
}

}  // namespace platform
