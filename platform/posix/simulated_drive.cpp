#include "platform/posix/simulated_drive.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kStopTimeout = std::chrono::seconds(3);
constexpr int kSliceMs = 100;  // how often a wait without a pidfd looks at the child
// What the reserved name points to until drivesim puts its line there.
constexpr char kPlaceholder[] = "drivesim-not-started-yet";
constexpr int kNameTries = 100;

std::string errno_text(int e) { return std::strerror(e); }

std::string own_directory() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string temp_base() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t == '/') ? t : "/tmp";
}

// A descriptor that becomes readable when the child ends; -1 where the
// kernel has none (the waits then look every kSliceMs).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
  }
}

int ms_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The child has ended (and is reaped); its status in `status`.
bool reaped(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

std::string describe_end(int status) {
  if (WIFEXITED(status)) return "drivesim ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("drivesim was killed by signal ") + strsignal(WTERMSIG(status));
  return "drivesim ended";
}

std::string read_log(int fd) {
  if (fd < 0) return {};
  char buf[1024];
  const ssize_t n = pread(fd, buf, sizeof buf, 0);
  std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Takes a name of its own in `dir`: a symbolic link to nowhere, which
// drivesim replaces with the link to its line (it replaces links only).
// Empty when no name could be had; `error` says why.
std::string reserve_link(const std::string& dir, std::string& error) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      error = "cannot choose a name for the simulated drive's line: " + errno_text(errno);
      return {};
    }
    std::string name = dir + "/kep4700-sim-";
    for (unsigned char r : random) name += kChars[r % (sizeof kChars - 1)];
    if (symlink(kPlaceholder, name.c_str()) == 0) return name;
    if (errno != EEXIST) {
      error = "cannot make the simulated drive's line in " + dir + ": " + errno_text(errno);
      return {};
    }
  }
  error = "cannot find a free name for the simulated drive's line in " + dir;
  return {};
}

// Removes `link` if it is still a symbolic link (the name is ours alone).
void remove_link(const std::string& link) {
  struct stat st {};
  if (!link.empty() && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
}

}  // namespace

SimulatedDrive::SimulatedDrive(const std::vector<std::string>& extra_args) {
  const std::string program = own_directory() + "/drivesim";
  if (access(program.c_str(), X_OK) != 0) {
    error_ = "cannot start the simulated drive: " + program + ": " + errno_text(errno);
    return;
  }
  // No directory of our own: nobody would be left to remove it should this
  // program die without unwinding. drivesim removes its link as it ends.
  link_ = reserve_link(temp_base(), error_);
  if (link_.empty()) return;
  log_fd_ = memfd_create("drivesim-log", MFD_CLOEXEC);

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls.
  std::vector<std::string> args = {program, "--link", link_};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = log_fd_ >= 0 ? log_fd_ : open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch_fd >= 0) inotify_add_watch(watch_fd, temp_base().c_str(), IN_CREATE | IN_MOVED_TO);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
    // Stops with us, whatever way we end; keeps out of the terminal's signals.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (out_fd >= 0) {
      dup2(out_fd, STDOUT_FILENO);
      dup2(out_fd, STDERR_FILENO);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
  if (out_fd >= 0 && out_fd != log_fd_) close(out_fd);
  if (pid < 0) {
    error_ = "cannot start the simulated drive: " + errno_text(errno);
    if (watch_fd >= 0) close(watch_fd);
    remove_link(link_);
    return;
  }
  pid_ = pid;

  // Sleep until the link leads to the line, drivesim ends, or the time is up.
  const int pidfd = open_pidfd(pid_);
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  struct stat st {};
  int status = 0;
  for (;;) {
    if (stat(link_.c_str(), &st) == 0) break;
    if (reaped(pid_, status)) {
      pid_ = -1;
      const std::string said = read_log(log_fd_);
      error_ = "the simulated drive did not start: " + describe_end(status) + (said.empty() ? "" : ": " + said);
      remove_link(link_);
      break;
    }
    const int left = ms_left(deadline);
    if (left == 0) {
      error_ = "the simulated drive did not make its line " + link_ + " within " +
               std::to_string(kStartTimeout.count()) + " s";
      break;
    }
    if (watch_fd < 0) {
      sleep_ms(std::min(left, kSliceMs));
      continue;
    }
    pollfd fds[2] = {{watch_fd, POLLIN, 0}, {pidfd, POLLIN, 0}};
    const int n = poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? left : std::min(left, kSliceMs));
    if (n > 0 && (fds[0].revents & POLLIN)) {
      char events[4096];
      while (read(watch_fd, events, sizeof events) > 0) {
      }
    }
  }
  if (pidfd >= 0) close(pidfd);
  if (watch_fd >= 0) close(watch_fd);
}

SimulatedDrive::~SimulatedDrive() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const int pidfd = open_pidfd(pid_);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    bool gone = reaped(pid_, status);
    while (!gone) {
      const int left = ms_left(deadline);
      if (left == 0) break;
      if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        poll(&fd, 1, left);
      } else {
        sleep_ms(std::min(left, kSliceMs));
      }
      gone = reaped(pid_, status);
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    if (pidfd >= 0) close(pidfd);
  }
  // drivesim removed it unless it was killed before it could.
  remove_link(link_);
  if (log_fd_ >= 0) close(log_fd_);
}

}  // namespace platform
