// The trace's file on POSIX: a device is looked at and refused before the
// open, a FIFO without a reader is refused at it, the writer's thread blocks
// every signal, and it waits for room in poll(), beside a pipe that wakes it.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include "platform/trace_file_os.h"

namespace platform::trace_file_os {

int open_for_trace(const std::string& path, std::string& reason) {
  // A device named by mistake (the line itself, a disk) is never written:
  // looked at before the open.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
    reason = "a device, not a file";
    return -1;
  }
  // Not blocking at the open: a FIFO without a reader is refused instead of
  // holding the program before it has started. Nor at a write: a reader
  // that holds the FIFO and does not read must not hold the program's end.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    reason = e == ENXIO ? std::string("a FIFO that nobody reads") : std::generic_category().message(e);
  }
  return fd;
}

std::thread start_writer(std::function<void()> run) {
  // Started with every signal blocked, which it keeps; ours are given back.
  // A reader of a pipe that went away gives EPIPE, not SIGPIPE.
  sigset_t all, ours;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &ours);
  std::thread thread(std::move(run));
  pthread_sigmask(SIG_SETMASK, &ours, nullptr);
  return thread;
}

static_assert(kWriteWithoutWaiting <= PIPE_BUF);

RoomWait::RoomWait() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  wake_read_ = fds[0];
  wake_write_ = fds[1];
}

RoomWait::~RoomWait() {
  ::close(wake_read_);
  ::close(wake_write_);
}

RoomWait::Result RoomWait::wait(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      // Rounded up: a wait that ends early would only come round again.
      timeout_ms = left <= left.zero()
                       ? 0
                       : static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                             std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
    }
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Result::kRoom;  // the write says what is wrong
    }
    if (fds[1].revents != 0) {
      char drained[16];
      while (::read(wake_read_, drained, sizeof drained) > 0) {
      }
      return Result::kWoken;
    }
    if (fds[0].revents != 0) return Result::kRoom;  // room, or an error the write reports
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return Result::kDeadline;
  }
}

void RoomWait::wake() {
  const char b = 1;
  const ssize_t r = ::write(wake_write_, &b, 1);  // a full pipe has woken it already
  (void)r;
}

long write_some(int fd, const char* bytes, size_t n) { return static_cast<long>(::write(fd, bytes, n)); }

void close_file(int fd) { ::close(fd); }

std::tm utc_time(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

}  // namespace platform::trace_file_os
