/*
 * Waits for the serial lines while turning termination signals into exceptions. The signals stay
 * blocked for the object's lifetime and are read from a descriptor that is polled along with the
 * lines.
 */
#include "configurator/jobs/job_waiter.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/terminal.h"

namespace configurator::jobs {

JobWaiter::JobWaiter(platform::MonotonicTickClock& clock, platform::LineService& lines)
    : clock_(clock), lines_(lines) {
  sigemptyset(&blocked_);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked_, sig);
  // Blocking comes first: an unblocked signal would take its normal action instead of waiting for
  // signal_fd_.
  if (sigprocmask(SIG_BLOCK, &blocked_, &before_) != 0) throw std::system_error(errno, std::generic_category(), "sigprocmask");
  signal_fd_ = signalfd(-1, &blocked_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_fd_ < 0) {
    // The destructor does not run after a throw here, so the mask is restored by hand, with errno
    // saved beforehand.
    const int e = errno;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    throw std::system_error(e, std::generic_category(), "signalfd");
  }
}

JobWaiter::~JobWaiter() {
  ::close(signal_fd_);
  // A signal that came after the last wait still ends the program, as it asked.
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

void JobWaiter::wait_for_line(std::optional<int32_t> deadline) {
  std::optional<platform::LineService::Time> until;
  // Without a deadline `until` stays empty.
  if (deadline) until = platform::LineService::Time::clock::now() + clock_.until(*deadline);
  pollfd fds[1] = {{signal_fd_, POLLIN, 0}};
  lines_.sleep(fds, until);
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      throw platform::TerminationRequested(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace configurator::jobs
