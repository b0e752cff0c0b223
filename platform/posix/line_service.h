// The program's one wait, as far as its serial lines go: one ppoll over the
// caller's own descriptors (a terminal's keyboard and signal pipe) and every
// open line's device, until the caller's deadline or the next transmit burst
// of a line, whichever comes first; then every line is serviced on the
// program's thread, standing in for the UART's interrupts: bytes received
// go to the receive handler, bytes whose frames are over leave the transmit
// source, a device that went away is noticed.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "platform/line_roster.h"

namespace platform {

class LineTrace;

// A line as the wait sees it.
class ServicedLine {
 public:
  using Time = std::chrono::steady_clock::time_point;

  virtual ~ServicedLine() = default;
  // The descriptor to watch and what for; fd -1 when there is none (a line
  // lost or closed). Asked before every sleep.
  virtual pollfd watched() const = 0;
  // When the transmitter next has a burst to hand on; nothing while it has
  // none. Asked before every sleep.
  virtual std::optional<Time> next_due() const = 0;
  // After every sleep, with what ppoll reported of the descriptor (0 if
  // nothing). True when there is news for the program: bytes received, bytes
  // taken from the transmit source (room in the program's buffer), the line
  // found lost.
  virtual bool service(short revents) = 0;
};

class LineService {
 public:
  using Time = ServicedLine::Time;

  LineService() = default;
  ~LineService();
  LineService(const LineService&) = delete;
  LineService& operator=(const LineService&) = delete;

  // By the lines themselves, when they open and close.
  void attach(ServicedLine& line);
  void detach(ServicedLine& line);
  bool empty() const { return roster_.empty(); }

  // Told of every line that attaches or detaches from now on; null: nobody.
  void set_watcher(LineNews::Watcher* watcher) { roster_.set_watcher(watcher); }
  // Whether `line` had news in the last sleep.
  bool had_news(LineNews::Line line) const { return roster_.had_news(line); }

  // Where the lines opened on this service tell what they move and what
  // happens to them; null: nowhere. The trace must outlive the setting.
  void set_trace(LineTrace* trace) { trace_ = trace; }
  LineTrace* trace() const { return trace_; }

  // One sleep: ppoll over `fds` and the lines until `until` (nothing: no
  // limit but the lines' own) or a line's next burst, then the service of
  // every line. `fds` come back with their revents. True when a line had
  // news. A signal that interrupts the sleep ends it like a timeout.
  bool sleep(std::span<pollfd> fds, std::optional<Time> until);

 private:
  LineRoster<ServicedLine> roster_;
  std::vector<pollfd> polled_;  // kept between sleeps: no allocation per wait
  LineTrace* trace_ = nullptr;
};

}  // namespace platform
