// The jobs' one wait on a real line: one ppoll over the open line
// (LineService) and a signalfd, until a tick deadline or news from the
// line. SIGINT, SIGTERM and SIGHUP are blocked while the waiter lives and
// read from the signalfd instead, so that no handler and no global is
// needed: the wait that sees one throws StopSignal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <optional>

#include "platform/line_service.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace flashprog::jobs {

class SignalWaiter : public platform::Waiter {
 public:
  // Throws std::system_error when the signalfd cannot be made.
  SignalWaiter(platform::LineService& lines, platform::MonotonicTickClock& clock);
  ~SignalWaiter() override;
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

  void wait(std::optional<int32_t> deadline) override { sleep(deadline); }
  void wait_for_line(std::optional<int32_t> deadline) override { sleep(deadline); }

 private:
  void sleep(std::optional<int32_t> deadline);

  platform::LineService& lines_;
  platform::MonotonicTickClock& clock_;
  sigset_t old_mask_{};
  int fd_ = -1;
};

}  // namespace flashprog::jobs
