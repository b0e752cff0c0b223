// JobWaiter on Windows: the console's stop requests (win32/console_control.h)
// set an event that the lines' WaitForMultipleObjects watches.
#include "platform/job_waiter.h"

#include "platform/win32/console_control.h"

namespace platform {

struct JobWaiter::Requests {
  win32::StopRequests stops;
  bool told = false;  // thrown once, as a signal is read once on POSIX
};

JobWaiter::JobWaiter(MonotonicTickClock& clock, LineService& lines)
    : clock_(clock), lines_(lines), requests_(std::make_unique<Requests>()) {}

JobWaiter::~JobWaiter() = default;

void JobWaiter::wait_for_line(std::optional<int32_t> deadline) {
  std::optional<LineService::Time> until;
  if (deadline) until = LineService::Time::clock::now() + clock_.until(*deadline);
  const HANDLE handles[1] = {requests_->stops.event()};
  lines_.sleep(handles, until);
  if (const int sig = requests_->stops.signal(); sig && !requests_->told) {
    requests_->told = true;
    throw TerminationRequested(sig);
  }
}

}  // namespace platform
