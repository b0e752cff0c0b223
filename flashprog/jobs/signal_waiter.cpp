#include "flashprog/jobs/signal_waiter.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "flashprog/jobs/stop_signal.h"

namespace flashprog::jobs {

SignalWaiter::SignalWaiter(platform::LineService& lines, platform::MonotonicTickClock& clock)
    : lines_(lines), clock_(clock) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &stops, &old_mask_) != 0) throw std::system_error(errno, std::generic_category(), "sigprocmask");
  fd_ = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd_ < 0) {
    const int e = errno;
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    throw std::system_error(e, std::generic_category(), "signalfd");
  }
}

SignalWaiter::~SignalWaiter() {
  // A stop that came after the job's last wait finds the job over: it is
  // taken here, so that it does not kill the process on its way to
  // reporting what was done.
  signalfd_siginfo info{};
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  ::close(fd_);
  sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

void SignalWaiter::sleep(std::optional<int32_t> deadline) {
  pollfd fds[1] = {{fd_, POLLIN, 0}};
  std::optional<platform::LineService::Time> until;
  if (deadline) until = platform::LineService::Time::clock::now() + clock_.until(*deadline);
  lines_.sleep(fds, until);
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      throw StopSignal(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace flashprog::jobs
