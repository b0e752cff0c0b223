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
  const char c = 1;
  // A full pipe already wakes the reader; nothing else to do.
  ssize_t r = write(write_fd_, &c, 1);
  (void)r;
}

void Wakeup::drain() {
  char buf[64];
  while (read(read_fd_, buf, sizeof buf) > 0) {
  }
}

}  // namespace platform
