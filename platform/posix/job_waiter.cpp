// JobWaiter on POSIX: SIGINT, SIGTERM and SIGHUP are blocked while it lives
// and read from a signalfd that the line's ppoll watches.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/job_waiter.h"

namespace platform {

// Holds the signal mask and the descriptor together, so that both are undone in the right order.
struct JobWaiter::Requests {
  Requests() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
    // Blocked first: an unblocked signal would take its usual action instead of waiting for the
    // signalfd.
    if (sigprocmask(SIG_BLOCK, &stops, &before) != 0) throw std::system_error(errno, std::generic_category(), "sigprocmask");
    fd = ::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
      // The destructor does not run when the constructor throws, so the mask is put back here;
      // errno is saved before that call can change it.
      const int e = errno;
      sigprocmask(SIG_SETMASK, &before, nullptr);
      throw std::system_error(e, std::generic_category(), "signalfd");
    }
  }
  ~Requests() {
    signalfd_siginfo info{};
    // Takes the signals still pending, which would otherwise strike once the mask is restored. The
    // descriptor is non-blocking, so the loop ends when none is left.
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    ::close(fd);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  Requests(const Requests&) = delete;
  Requests& operator=(const Requests&) = delete;

  sigset_t before{};
  int fd = -1;
};

JobWaiter::JobWaiter(MonotonicTickClock& clock, LineService& lines)
    : clock_(clock), lines_(lines), requests_(std::make_unique<Requests>()) {}

JobWaiter::~JobWaiter() = default;

void JobWaiter::wait_for_line(std::optional<int32_t> deadline) {
  std::optional<LineService::Time> until;
  if (deadline) until = LineService::Time::clock::now() + clock_.until(*deadline);
  pollfd fds[1] = {{requests_->fd, POLLIN, 0}};
  lines_.sleep(fds, until);
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    // One signal is read per call; a different one pending stays for the next wait.
    if (::read(requests_->fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      throw TerminationRequested(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace platform
