// The one wait of a job, which has no screen and reads no keys: a sleep on
// the open lines (LineService) until a tick deadline or news from a line.
// SIGINT, SIGTERM and SIGHUP are taken through a descriptor watched in the
// same sleep (no handler, no global state): the next wait throws
// TerminationRequested, so that the job unwinds in order (the file left as
// it was, the port let go) and reports how it ended.
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>

#include "platform/line_service.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace configurator::jobs {

class JobWaiter : public platform::Waiter {
 public:
  JobWaiter(platform::MonotonicTickClock& clock, platform::LineService& lines);
  ~JobWaiter() override;  // the signals as they were
  JobWaiter(const JobWaiter&) = delete;
  JobWaiter& operator=(const JobWaiter&) = delete;

  void wait(std::optional<int32_t> deadline) override { wait_for_line(deadline); }
  void wait_for_line(std::optional<int32_t> deadline) override;

 private:
  platform::MonotonicTickClock& clock_;
  platform::LineService& lines_;
  sigset_t blocked_{}, before_{};
  int signal_fd_ = -1;
};

}  // namespace configurator::jobs
