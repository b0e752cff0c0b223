// The trace's file on POSIX: a device is looked at and refused before the
// open, a FIFO without a reader is refused at it, and the writer's thread
// blocks every signal.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // holding the program before it has started.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    reason = e == ENXIO ? std::string("a FIFO that nobody reads") : std::generic_category().message(e);
  }
  return fd;
}

void let_writes_wait(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

long write_some(int fd, const char* bytes, size_t n) { return static_cast<long>(::write(fd, bytes, n)); }

void close_file(int fd) { ::close(fd); }

std::tm utc_time(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  return utc;
}

}  // namespace platform::trace_file_os
