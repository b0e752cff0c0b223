#include "platform/wakeup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace platform {

Wakeup::Wakeup() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create wake-up pipe");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

Wakeup::~Wakeup() {
  close(read_fd_);
  close(write_fd_);
}

void Wakeup::notify() {
  // Already signalled and not drained yet: the sleeper will look anyway.
  if (signalled_.exchange(true, std::memory_order_acq_rel)) return;
  const char c = 1;
  // A full pipe already wakes the reader; nothing else to do.
  ssize_t r = write(write_fd_, &c, 1);
  (void)r;
}

void Wakeup::drain() {
  // Empty the pipe first and only then take the flag. A notify() that comes
  // after the reads either still finds the flag set, and the exchange below
  // makes what it handed over visible to the sleeper, who looks next; or it
  // finds the flag taken and writes again. None is lost.
  char buf[64];
  for (;;) {
    const ssize_t n = read(read_fd_, buf, sizeof buf);
    if (n == static_cast<ssize_t>(sizeof buf) || (n < 0 && errno == EINTR)) continue;
    break;
  }
  signalled_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace platform
