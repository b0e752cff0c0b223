/*
 * Puts the simulated drive behind a pseudo-terminal that programs reach through a symbolic link.
 * One loop in run does all the work: it advances the drive, opens or closes the line as the
 * hang-up fault demands, feeds in received bytes, sends due replies at the pacer's rate, then
 * sleeps until the next deadline, input or signal. Times here are nanoseconds since construction
 * and are divided down to microseconds for the drive. An empty pty_ means that there is no line at
 * the moment.
 */
#include "drivesim/link_server.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace drivesim {

namespace {

constexpr int64_t kNsPerUs = 1000;
constexpr int64_t kMasterRestNs = 100'000'000;
constexpr int64_t kReopenRetryNs = 1'000'000'000;

// The B constants are codes, not necessarily the speeds themselves. A speed not listed gives 0, on
// which follow_line_speed leaves the drive at its previous speed.
long baud_of(speed_t s) {
  switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

// A path as the shell takes it back: plain where that is safe, else quoted.
std::string for_the_shell(const std::string& path) {
  static const char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+,:@%-";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos) return path;
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's becomes 'it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Why the link could not be made, where the reason lies in its directory:
// symlink(2) says only "No such file or directory", which reads as if the
// pseudo-terminal were missing.
std::string link_failure(const std::string& link, int error) {
  const std::string what = "cannot create the link " + link + ": ";
  const std::filesystem::path dir = std::filesystem::path(link).parent_path();
  if ((error == ENOENT || error == ENOTDIR) && !dir.empty()) {
    // A missing directory is reported as a file type, so it is tested apart from ec. When the
    // lookup fails otherwise, the plain system text below is used.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(dir, ec);
    if (st.type() == std::filesystem::file_type::not_found)
      return what + "the directory " + dir.string() + " does not exist; make it first: mkdir -p " +
             for_the_shell(dir.string());
    if (!ec && !std::filesystem::is_directory(st)) return what + dir.string() + " is not a directory";
  }
  return what + std::strerror(error);
}

// Each counter only counts up, so a changed sum is enough to show that some axis has stored its
// parameters.
uint64_t total_eeprom_writes(const Drive& drive) {
  uint64_t n = 0;
  for (int axis : drive.axes()) n += drive.eeprom_writes(axis);
  return n;
}

}  // namespace

LinkServer::LinkServer(const ProgramOptions& options, Drive& drive, std::ostream& log, platform::LineTrace* trace)
    : options_(options), drive_(drive), log_(log), trace_(trace), start_ns_(0) {
  // now_ns subtracts start_ns_, so that has to be 0 for this first reading to give the raw clock.
  start_ns_ = now_ns();
  eeprom_writes_seen_ = total_eeprom_writes(drive_);
}

LinkServer::~LinkServer() { close_line(); }

int64_t LinkServer::now_ns() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec - start_ns_;
}

int64_t LinkServer::byte_ns() const {
  if (!options_.pacing) return 0;
  return platform::frame_time_ns(drive_.line_speed());
}

// A failure here reaches the caller, whereas run logs a failed reopening and tries again later.
void LinkServer::start() { open_line(); }

void LinkServer::open_line() {
  auto pty = std::make_unique<platform::PseudoTerminal>();
  // Held open by us, the slave never hangs up on the master between the
  // programs that open and close it.
  pty->hold_slave_open();
  place_link(pty->slave_path());
  // Taken over only once the link stands: if place_link throws, pty_ stays empty and run still
  // sees a line to reopen.
  pty_ = std::move(pty);
  want_pollout_ = false;
  quiet_until_ns_ = 0;
  std::string axes;
  for (int a : drive_.axes()) axes += (axes.empty() ? "" : ",") + std::to_string(a);
  log_ << "drivesim: axis " << axes << " on " << options_.link << " -> " << pty_->slave_path() << std::endl;
  if (trace_)
    trace_->opened(options_.link + " -> " + pty_->slave_path(), line_settings().value_or(platform::LineSettings{}),
                   false);
}

void LinkServer::close_line() {
  if (!pty_) return;
  if (trace_) trace_->closed();
  // Has to come before pty_ is reset, because it compares the link's target with the slave path.
  remove_link();
  pty_.reset();
  pending_.clear();
  pacer_.stop();
  want_pollout_ = false;
}

void LinkServer::place_link(const std::string& target) {
  // Only a symbolic link (a stale one of an earlier run) is ever replaced.
  struct stat st {};
  if (lstat(options_.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    throw std::runtime_error(options_.link + " exists and is not a symbolic link");
  // The link is made under a temporary name and renamed into place, so the path switches from the
  // old target to the new one without a gap. The unlink clears a leftover of that name, on which
  // symlink would fail.
  const std::string tmp = options_.link + ".drivesim" + std::to_string(getpid());
  unlink(tmp.c_str());
  if (symlink(target.c_str(), tmp.c_str()) != 0) throw std::runtime_error(link_failure(options_.link, errno));
  if (rename(tmp.c_str(), options_.link.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    throw std::runtime_error(link_failure(options_.link, e));
  }
}

void LinkServer::remove_link() {
  // Leaves the path alone if someone else has put a link of theirs there.
  std::vector<char> buf(4096);
  ssize_t n = readlink(options_.link.c_str(), buf.data(), buf.size() - 1);
  if (n > 0 && pty_ && std::string(buf.data(), static_cast<size_t>(n)) == pty_->slave_path())
    unlink(options_.link.c_str());
}

void LinkServer::follow_line_speed() {
  termios t{};
  if (tcgetattr(pty_->master_fd(), &t) != 0) return;
  if (long baud = baud_of(cfgetospeed(&t))) drive_.set_line_speed(baud);
  if (trace_)
    if (auto settings = line_settings()) trace_->settings_changed(*settings);
}

std::optional<platform::LineSettings> LinkServer::line_settings() const {
  termios t{};
  if (!pty_ || tcgetattr(pty_->master_fd(), &t) != 0) return std::nullopt;
  platform::LineSettings s;
  s.baud = baud_of(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  s.parity = !(t.c_cflag & PARENB) ? 'n' : (t.c_cflag & PARODD) ? 'o' : 'e';
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

// Every byte read in one call gets the same arrival time, the start of the loop's turn, however
// many arrive together.
void LinkServer::read_line(int64_t now) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(pty_->master_fd(), buf, sizeof buf);
    if (n > 0) {
      if (trace_) trace_->received(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) drive_.receive(static_cast<uint8_t>(buf[i]), now / kNsPerUs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) {
      // No slave open at all: hold one again, and rest the master a while
      // in case it keeps reporting the hang-up.
      pty_->release_slave();
      pty_->hold_slave_open();
      quiet_until_ns_ = now + kMasterRestNs;
    }
    return;
  }
}

void LinkServer::write_line(int64_t now) {
  want_pollout_ = false;
  pacer_.catch_up(now);
  const size_t due = pacer_.due(now, pending_.size());
  if (due == 0) return;
  ssize_t n = write(pty_->master_fd(), pending_.data(), due);
  if (n > 0) {
    if (trace_) trace_->sent(reinterpret_cast<const uint8_t*>(pending_.data()), static_cast<size_t>(n));
    pending_.erase(0, static_cast<size_t>(n));
    pacer_.sent(static_cast<size_t>(n));
  }
  if (n < 0 && errno != EAGAIN && errno != EINTR) {
    pending_.clear();
    pacer_.stop();
    return;
  }
  if (pending_.empty()) pacer_.stop();
  // Covers a partial write as well as -1 with EAGAIN or EINTR. The cast matters: compared as
  // unsigned, -1 would be larger than any due count and the wait for room would not be set.
  if (n < static_cast<ssize_t>(due)) want_pollout_ = true;
}

// The caller must have blocked these signals, or they take their normal action instead of arriving
// at the descriptor. The first one ends the loop; an open line stays open until the destructor.
void LinkServer::run(const sigset_t& signals) {
  const int sfd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sfd < 0) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
  for (;;) {
    int64_t now = now_ns();
    drive_.advance(now / kNsPerUs);
    if (drive_.hung_up() && pty_) {
      log_ << "drivesim: line hung up" << std::endl;
      if (trace_) trace_->lost("hung up (--hangup-after)");
      close_line();
    } else if (!drive_.hung_up() && !pty_ && now >= reopen_at_ns_) {
      try {
        open_line();
      } catch (const std::exception& e) {
        log_ << "drivesim: " << e.what() << std::endl;
        reopen_at_ns_ = now + kReopenRetryNs;
      }
    }

    if (pty_) {
      follow_line_speed();
      if (now >= quiet_until_ns_) read_line(now);
    }
    // Taken even without a line, and then lost: left in the drive, an overdue reply would keep the
    // next deadline in the past and the loop would spin.
    std::string out = drive_.take_output(now / kNsPerUs);
    if (pty_) {
      pacer_.set_frame_ns(byte_ns());
      if (!out.empty()) {
        pending_ += out;
        pacer_.start(now);
      }
      write_line(now);
    }
    if (on_eeprom_stored) {
      uint64_t writes = total_eeprom_writes(drive_);
      if (writes != eeprom_writes_seen_) {
        // Several stores within one turn lead to a single call.
        eeprom_writes_seen_ = writes;
        on_eeprom_stored();
      }
    }

    std::optional<int64_t> wake;
    auto consider = [&](std::optional<int64_t> t) {
      if (t && (!wake || *t < *wake)) wake = t;
    };
    if (auto d = drive_.next_deadline()) consider(*d * kNsPerUs);
    // While the master is full, POLLOUT does the waking; a burst time already past would make the
    // wait zero.
    if (pty_ && !want_pollout_) consider(pacer_.next_burst(pending_.size()));
    if (pty_ && now < quiet_until_ns_) consider(quiet_until_ns_);
    if (!pty_ && !drive_.hung_up()) consider(reopen_at_ns_);

    pollfd fds[2] = {{sfd, POLLIN, 0}, {-1, 0, 0}};
    nfds_t nfds = 1;
    // A resting master is left out, since poll reports a hang-up even when not asked for it and
    // would return at once.
    if (pty_ && now >= quiet_until_ns_) {
      fds[1] = {pty_->master_fd(), static_cast<short>(POLLIN | (want_pollout_ ? POLLOUT : 0)), 0};
      nfds = 2;
    }
    timespec timeout{};
    timespec* timeout_p = nullptr;
    if (wake) {
      // The clock is read again because the turn itself took time. An overdue wake is cut to 0, as
      // ppoll rejects a negative timeout; 1,250,000,000 ns left becomes 1 s and 250,000,000 ns.
      int64_t left = std::max<int64_t>(0, *wake - now_ns());
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
      timeout_p = &timeout;
    }
    int r = ppoll(fds, nfds, timeout_p, nullptr);
    if (r < 0 && errno != EINTR) {
      close(sfd);
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    }
    if (r > 0 && (fds[0].revents & POLLIN)) {
      signalfd_siginfo info{};
      ssize_t got = read(sfd, &info, sizeof info);
      (void)got;
      break;
    }
    // With input still waiting, the next turn reads it first; only a bare hang-up or error rests
    // the master.
    if (r > 0 && nfds == 2 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN))
      quiet_until_ns_ = now_ns() + kMasterRestNs;
  }
  close(sfd);
}

}  // namespace drivesim
