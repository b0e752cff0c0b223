#include "platform/posix/line_service.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

LineService::~LineService() = default;

void LineService::attach(ServicedLine& line) { roster_.attach(line); }

void LineService::detach(ServicedLine& line) { roster_.detach(line); }

bool LineService::sleep(std::span<pollfd> fds, std::optional<Time> until) {
  polled_.assign(fds.begin(), fds.end());
  for (ServicedLine* line : roster_.lines()) {
    polled_.push_back(line->watched());
    if (auto due = line->next_due(); due && (!until || *due < *until)) until = due;
  }
  timespec ts{};
  if (until) {
    const auto left = std::max(std::chrono::nanoseconds::zero(),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Time::clock::now()));
    ts.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
  }
  const int rc = ::ppoll(polled_.data(), polled_.size(), until ? &ts : nullptr, nullptr);
  if (rc < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  if (rc < 0)
    for (pollfd& p : polled_) p.revents = 0;
  for (size_t i = 0; i < fds.size(); ++i) fds[i].revents = polled_[i].revents;
  // Every line is serviced whatever woke the sleep: a burst may be due on
  // one while another's bytes came. A handler never closes a line, so the
  // list stays as it was for the pass.
  const std::vector<ServicedLine*>& lines = roster_.lines();
  roster_.forget_news();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i]->service(polled_[fds.size() + i].revents)) roster_.note_news(*lines[i]);
  return roster_.any_news();
}

}  // namespace platform
