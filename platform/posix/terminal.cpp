#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/posix/terminal_type.h"

namespace platform {

namespace {

// What the signal handlers may touch. A handler can reach nothing but
// statics, and there is one terminal per process; everything else lives in
// the Terminal object.
struct SignalState {
  volatile sig_atomic_t terminate = 0;  // signal number of the first termination request
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t continued = 0;  // the program went on after a stop
  int pipe_read = -1, pipe_write = -1;
  int tty_in = -1, tty_out = -1;
  termios saved{};
  bool have_saved = false;
  termios ours{};  // the settings the program runs with
  bool have_ours = false;
  char reset[256] = {};  // leave the alternate screen, plain attributes, visible cursor
  size_t reset_len = 0;
  struct sigaction old[NSIG] = {};
  bool installed[NSIG] = {};
  Terminal* active = nullptr;
};
SignalState g_sig;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kGraceSeconds = 3;
constexpr size_t kKeyQueueLimit = 4096;
// A look at the keyboard that found nothing stands this long: peeks within it
// cost no system call (a program peeks several times a pass). The ppoll of
// wait() watches the keyboard too, so a key that comes meanwhile still ends
// the next wait at once; a loop that never waits sees it this late at most.
constexpr std::chrono::milliseconds kQuietLookStands{1};

void wake_self() {
  if (g_sig.pipe_write >= 0) {
    const char c = 1;
    ssize_t r = ::write(g_sig.pipe_write, &c, 1);
    (void)r;
  }
}

// Async-signal-safe: only write() and tcsetattr().
void emergency_restore() {
  if (g_sig.tty_out >= 0 && g_sig.reset_len) {
    ssize_t r = ::write(g_sig.tty_out, g_sig.reset, g_sig.reset_len);
    (void)r;
  }
  if (g_sig.have_saved) tcsetattr(g_sig.tty_in, TCSANOW, &g_sig.saved);
}

[[noreturn]] void die_of(int sig) {
  emergency_restore();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_termination(int sig) {
  if (g_sig.terminate == 0) {
    g_sig.terminate = sig;
    wake_self();
    alarm(kGraceSeconds);
    return;
  }
  die_of(g_sig.terminate);
}

void on_alarm(int) { die_of(g_sig.terminate ? g_sig.terminate : SIGTERM); }

void on_resize(int) {
  g_sig.resized = 1;
  wake_self();
}

// A stop (kill -TSTP: keys send no signals) gives the terminal back while
// the program stands; going on takes it again, and it is drawn anew.
void on_stop(int sig) {
  const int saved_errno = errno;
  emergency_restore();
  struct sigaction dfl{}, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &ours);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stands here until continued
  sigprocmask(SIG_BLOCK, &set, nullptr);
  sigaction(sig, &ours, nullptr);
  if (g_sig.have_ours) tcsetattr(g_sig.tty_in, TCSANOW, &g_sig.ours);
  g_sig.continued = 1;
  g_sig.resized = 1;
  wake_self();
  errno = saved_errno;
}

void on_fatal(int sig) {
  emergency_restore();
  // Hand the signal to whoever had it before (the default: die, dump core).
  sigaction(sig, &g_sig.old[sig], nullptr);
  raise(sig);
}

// SA_RESTART: a resize or a termination request must not make the program's
// own reads and writes fail with EINTR; our waits wake through the pipe.
void install(int sig, void (*handler)(int), bool respect_ignored) {
  struct sigaction old{};
  sigaction(sig, nullptr, &old);
  if (respect_ignored && old.sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  g_sig.old[sig] = old;
  g_sig.installed[sig] = sigaction(sig, &sa, nullptr) == 0;
}

void uninstall_all() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g_sig.installed[sig]) sigaction(sig, &g_sig.old[sig], nullptr);
    g_sig.installed[sig] = false;
  }
}

void restore_at_exit() {
  if (g_sig.active) g_sig.active->restore();
}

}  // namespace

Terminal::Terminal(MonotonicTickClock& clock, TerminalOptions options) : clock_(clock), options_(std::move(options)) {
  if (g_sig.active) throw std::runtime_error("a terminal is already in use");
  if (!isatty(options_.in_fd)) throw std::runtime_error("standard input is not a terminal");
  // The screen in a file or a pipe, and keys acting on what no one sees.
  if (!isatty(options_.out_fd)) throw std::runtime_error("standard output is not a terminal");
  if (options_.term.empty()) {
    const char* t = std::getenv("TERM");
    options_.term = t && *t ? t : "vt100";
  }
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Keys come from the terminal that is really there, whatever draws it.
  decoder_ = KeyDecoder(family_of_term(options_.term), utf8_);
  // Settled before anything is set up, so that a refusal leaves all as it was.
  const TerminalTypeChoice type = choose_terminal_type(options_.term, kFallbackTypes, options_.out_fd);
  options_.term = type.term;
  painter_ = std::make_unique<TerminalPainter>(TerminalCapabilities::load(options_.term, options_.out_fd), utf8_);
  if (!type.note.empty()) {
    // Before the screen is taken: the line stays on the normal screen.
    const std::string line = std::string(program_invocation_short_name) + ": " + type.note + "\n";
    ssize_t r = ::write(options_.notice_fd, line.data(), line.size());
    (void)r;
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  g_sig.pipe_read = fds[0];
  g_sig.pipe_write = fds[1];
  g_sig.tty_in = options_.in_fd;
  g_sig.tty_out = options_.out_fd;
  g_sig.have_saved = tcgetattr(options_.in_fd, &g_sig.saved) == 0;
  g_sig.terminate = 0;
  g_sig.resized = 0;
  g_sig.continued = 0;
  g_sig.have_ours = false;
  g_sig.reset_len = 0;

  for (int sig : kTerminationSignals) install(sig, on_termination, true);
  install(SIGALRM, on_alarm, false);
  install(SIGWINCH, on_resize, false);
  install(SIGTSTP, on_stop, true);
  for (int sig : kFatalSignals) install(sig, on_fatal, true);

  // Every byte as typed and nothing echoed: no signals from keys, no
  // stripping, no CR translation, no flow control.
  termios t{};
  if (tcgetattr(options_.in_fd, &t) == 0) {
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ISIG | IEXTEN | ECHO | ECHONL));
    t.c_iflag &= static_cast<tcflag_t>(~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(options_.in_fd, TCSANOW, &t);
    g_sig.ours = t;
    g_sig.have_ours = true;
  }

  const std::string reset = painter_->emergency_reset();
  g_sig.reset_len = std::min(reset.size(), sizeof g_sig.reset);
  std::memcpy(g_sig.reset, reset.data(), g_sig.reset_len);

  g_sig.active = this;
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(restore_at_exit) == 0;

  measure();
  decoder_.set_prefixes(!too_small_);
  std::string out;
  painter_->enter(out);
  write_out(out);
}

Terminal::~Terminal() {
  // Only a program that ends as it means to leaves its screen behind.
  give_back(options_.keep_last_screen && watched_ && std::uncaught_exceptions() == 0);
}

void Terminal::restore() { give_back(false); }

void Terminal::give_back(bool leave_last_screen) {
  if (!painter_) return;
  std::string out;
  painter_->leave(out);
  if (leave_last_screen) painter_->write_rows(last_screen_.rows(*watched_), out);
  write_out(out);
  painter_.reset();
  if (g_sig.have_saved) tcsetattr(options_.in_fd, TCSANOW, &g_sig.saved);  // never wait on a stuck line
  if (g_sig.terminate) alarm(0);
  uninstall_all();
  ::close(g_sig.pipe_read);
  ::close(g_sig.pipe_write);
  g_sig.pipe_read = g_sig.pipe_write = -1;
  g_sig.have_saved = false;
  g_sig.have_ours = false;
  g_sig.reset_len = 0;
  g_sig.active = nullptr;
}

int Terminal::termination_signal() const { return hangup_ ? hangup_ : static_cast<int>(g_sig.terminate); }

// Once termination is asked for, the terminal is given back and every wait,
// read or peek throws, so that the program unwinds. While it unwinds (a
// destructor that waits for a line to drain) nothing throws: waits return
// at once and read() gives Esc.
bool Terminal::stop_requested() {
  const int sig = termination_signal();
  if (!sig) return false;
  restore();
  if (std::uncaught_exceptions() == 0) throw TerminationRequested(sig);
  return true;
}

// After restore(): a deadline or news from a line still end a wait.
void Terminal::sleep_without_terminal(std::optional<int32_t> deadline) {
  if (!deadline && lines().empty()) throw std::logic_error("wait for nothing: the terminal is given back");
  for (;;) {
    std::optional<LineService::Time> until;
    if (deadline) {
      const auto left = clock_.until(*deadline);
      if (left <= std::chrono::nanoseconds::zero()) return;
      until = std::chrono::steady_clock::now() + left;
    }
    if (lines().sleep({}, until)) return;
  }
}

// Everything, whatever it takes: a write cut short by a signal or a full
// terminal goes on; a terminal that has gone away takes nothing more.
void Terminal::write_out(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(options_.out_fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{options_.out_fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

void Terminal::present(const Console& console) {
  if (!painter_) return;
  if (!watched_) watched_ = &console;
  check_resize();
  if (too_small_) {
    show_notice();
    return;
  }
  const bool bell = console.bell_count() != bells_seen_;
  bells_seen_ = console.bell_count();
  if (!bell && shown_console_ == &console && console.generation() == shown_generation_) return;
  std::string out;
  painter_->paint(console, visible_rows_, out);
  if (&console == watched_) last_screen_.shown(console);
  if (bell) painter_->bell(out);
  shown_console_ = &console;
  shown_generation_ = console.generation();
  write_out(out);
}

// The view drawn at the terminal's size, only the cells that changed written.
void Terminal::present_grid() {
  if (!painter_) return;
  if (too_small_) {
    show_notice();
    return;
  }
  if (grid_.cols() != term_cols_ || grid_.rows() != term_rows_) grid_.reset(term_cols_, term_rows_);
  grid_view_->draw(grid_);
  std::string out;
  painter_->paint(grid_, out);
  shown_console_ = nullptr;
  write_out(out);
}

void Terminal::show_notice() {
  if (notice_shown_) return;
  const int rows = term_rows_, cols = term_cols_;
  const std::string text[] = {
      "This program needs a terminal of 80 x 25.",
      "This one is " + std::to_string(cols) + " x " + std::to_string(rows) + "; at least 80 x 24 will do.",
      "Enlarge the window, or set its size with: resize -s 25 80",
      "Until then keys are ignored, except " + options_.leave_key_name + ".",
  };
  // Each sentence broken at blanks to the width there is.
  std::vector<std::string> lines;
  for (std::string_view rest : text) {
    while (!rest.empty()) {
      size_t n = std::min(rest.size(), static_cast<size_t>(std::max(cols, 1)));
      if (n < rest.size()) {
        const size_t blank = rest.rfind(' ', n);
        if (blank != std::string_view::npos && blank > 0) n = blank;
      }
      lines.emplace_back(rest.substr(0, n));
      rest.remove_prefix(n);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  const int count = static_cast<int>(lines.size());
  const int top = rows > count ? (rows - count) / 2 : 0;
  std::vector<TerminalPainter::Line> placed;
  for (int i = 0; i < count && top + i < rows; ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    const int width = std::min<int>(static_cast<int>(line.size()), cols);
    placed.push_back({(cols - width) / 2 + 1, top + i + 1, line.substr(0, static_cast<size_t>(width))});
  }
  std::string out;
  painter_->notice(placed, out);
  write_out(out);
  shown_console_ = nullptr;
  notice_shown_ = true;
}

void Terminal::measure() {
  winsize ws{};
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows_ = ws.ws_row;
    term_cols_ = ws.ws_col;
  }
  too_small_ = term_rows_ < kMinRows || term_cols_ < kMinCols;
  if (!too_small_) visible_rows_ = std::min(term_rows_, Console::kRows);
  if (painter_) painter_->set_size(term_cols_, term_rows_);
}

// A new size, or back after a stop: everything is drawn again on a cleared screen.
void Terminal::check_resize() {
  if (!g_sig.resized || !painter_) return;
  g_sig.resized = 0;
  if (g_sig.continued) {
    g_sig.continued = 0;
    std::string out;
    painter_->enter(out);
    write_out(out);
  }
  const bool was_too_small = too_small_;
  measure();
  if (too_small_ != was_too_small) settle_keys(was_too_small);
  notice_shown_ = false;
  shown_console_ = nullptr;
  painter_->forget();
}

// The notice goes up or down: the keys under way are what they were typed
// as, and nothing of them (a Ctrl-F, a sequence half read) reaches the keys
// typed after. Behind the notice Ctrl-F prefixes nothing.
void Terminal::settle_keys(bool typed_behind_notice) {
  std::vector<uint16_t> keys;
  decoder_.finish(keys);
  queue(keys, typed_behind_notice);
  decoder_.set_prefixes(!too_small_);
}

void Terminal::refresh_view() {
  check_resize();
  if (grid_view_)
    present_grid();
  else if (watched_)
    present(*watched_);
  else if (too_small_)
    show_notice();
}

void Terminal::read_input() {
  char buf[256];
  const ssize_t n = ::read(options_.in_fd, buf, sizeof buf);
  if (n > 0) {
    check_resize();  // keys typed after a resize are decoded for the new size
    std::vector<uint16_t> keys;
    decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), keys);
    queue(keys, too_small_);
    last_byte_ = std::chrono::steady_clock::now();
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  hangup_ = SIGHUP;  // the terminal has gone away
}

void Terminal::poll_input() {
  if (!painter_) return;
  const auto now = std::chrono::steady_clock::now();
  if (looked_quiet_ && now - quiet_look_at_ < kQuietLookStands) return;
  pollfd p{options_.in_fd, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
    looked_quiet_ = false;
    read_input();
    return;
  }
  looked_quiet_ = true;
  quiet_look_at_ = now;
}

void Terminal::expire_if_due() {
  if (!decoder_.incomplete()) return;
  if (std::chrono::steady_clock::now() - last_byte_ < KeyDecoder::kEscapeDelay) return;
  check_resize();
  std::vector<uint16_t> keys;
  decoder_.expire(keys);
  queue(keys, too_small_);
}

// While the notice is up, a key would act on a screen that no one can see:
// each is dropped as it comes, but the one that leaves (Esc, TARN's Q).
void Terminal::queue(const std::vector<uint16_t>& keys, bool behind_notice) {
  for (uint16_t k : keys) {
    const auto& leave = options_.leave_keys;
    if (behind_notice && std::find(leave.begin(), leave.end(), code_of_bios_value(k)) == leave.end()) continue;
    if (keys_.size() < kKeyQueueLimit) keys_.push_back(k);
  }
}

int Terminal::peek() {
  if (stop_requested()) return 0;
  poll_input();
  expire_if_due();
  if (stop_requested()) return 0;
  refresh_view();
  if (keys_.empty()) return 0;
  return keys_.front() ? keys_.front() : -1;
}

uint16_t Terminal::read() {
  for (;;) {
    if (stop_requested()) return 0x011B;
    if (!painter_) throw std::logic_error("key read after the terminal was given back");
    poll_input();
    expire_if_due();
    if (!keys_.empty()) {
      const uint16_t v = keys_.front();
      keys_.pop_front();
      return v;
    }
    wait(std::nullopt);
  }
}

void Terminal::wait(std::optional<int32_t> deadline) { sleep(deadline, true); }

void Terminal::wait_for_line(std::optional<int32_t> deadline) { sleep(deadline, false); }

// One ppoll over the keyboard, the signal pipe and the lines, again and
// again until something ends the wait. Keys typed meanwhile are read and
// queued either way, so that a wait that lets them be does not spin on them.
void Terminal::sleep(std::optional<int32_t> deadline, bool keys_end_it) {
  if (stop_requested()) return;
  if (!painter_) {
    sleep_without_terminal(deadline);
    return;
  }
  // No look at the keyboard here: the ppoll below watches it too, and
  // returns at once for a key that is already waiting.
  expire_if_due();
  if (stop_requested()) return;
  refresh_view();
  if (keys_end_it && !keys_.empty()) return;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::optional<LineService::Time> until;
    if (deadline) {
      const auto left = clock_.until(*deadline);
      if (left <= std::chrono::nanoseconds::zero()) return;
      until = now + left;
    }
    if (decoder_.incomplete()) {
      const auto at = last_byte_ + KeyDecoder::kEscapeDelay;
      if (at <= now) {
        expire_if_due();
        if (keys_end_it && !keys_.empty()) return;
        continue;
      }
      if (!until || at < *until) until = at;
    }
    pollfd fds[2] = {{options_.in_fd, POLLIN, 0}, {g_sig.pipe_read, POLLIN, 0}};
    const bool news = lines().sleep(fds, until);
    if (fds[1].revents) {
      char buf[64];
      while (::read(g_sig.pipe_read, buf, sizeof buf) > 0) {
      }
      if (stop_requested()) return;
      refresh_view();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      looked_quiet_ = false;
      read_input();
      if (stop_requested()) return;
      if (keys_end_it && !keys_.empty()) return;
    } else {
      looked_quiet_ = true;
      quiet_look_at_ = std::chrono::steady_clock::now();
    }
    if (news) return;
  }
}

}  // namespace platform
