// The one wait of a program that has no screen and reads no keys (the jobs
// of both programs): a sleep on the open lines (LineService) until a tick
// deadline or news from a line. A request from outside to end (SIGINT,
// SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, the console closing) is
// watched in the same sleep, with no handler of the program's own: the next
// wait throws TerminationRequested, so that the job unwinds in order (its
// file left as it was, the port let go) and reports how it ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/line_news.h"
#include "platform/termination.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

#include "platform/native.h"

namespace platform {

class JobWaiter : public Waiter, private LineNews {
 public:
  // Throws std::system_error (std::runtime_error on Windows) when the
  // requests cannot be watched.
  JobWaiter(MonotonicTickClock& clock, LineService& lines);
  // A request that came after the job's last wait finds the job over: it is
  // let go, so that the job's report says what was done.
  ~JobWaiter() override;
  JobWaiter(const JobWaiter&) = delete;
  JobWaiter& operator=(const JobWaiter&) = delete;

  void wait(std::optional<int32_t> deadline) override { wait_for_line(deadline); }
  void wait_for_line(std::optional<int32_t> deadline) override;
  // Which lines had news, as the line service saw them.
  LineNews* line_news() override { return this; }

 private:
  // LineNews
  void set_watcher(Watcher* watcher) override { lines_.set_watcher(watcher); }
  bool had_news(Line line) const override { return lines_.had_news(line); }
  bool reached(int32_t deadline) override { return due(clock_.now(), deadline); }

  struct Requests;  // the system's own way of telling them

  MonotonicTickClock& clock_;
  LineService& lines_;
  std::unique_ptr<Requests> requests_;
};

}  // namespace platform
