// The program's one wait on Windows, as far as its serial lines go: one
// WaitForMultipleObjects over the caller's own handles (the console input,
// its wake-up event), every open line's events and a waitable timer set to
// the caller's deadline or the next transmit burst of a line, whichever
// comes first; then every line is serviced on the program's thread, standing
// in for the UART's interrupts, as the POSIX LineService does with ppoll.
#pragma once

#include <windows.h>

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
  // The events to watch (an overlapped read or write that is under way);
  // none for a line lost or closed. Asked before every sleep.
  virtual void watched(std::vector<HANDLE>& out) const = 0;
  // When the transmitter next has a burst to hand on; nothing while it has
  // none. Asked before every sleep.
  virtual std::optional<Time> next_due() const = 0;
  // After every sleep, whatever ended it. True when there is news for the
  // program: bytes received, bytes taken from the transmit source, the line
  // found lost.
  virtual bool service() = 0;
};

class LineService {
 public:
  using Time = ServicedLine::Time;

  LineService();
  ~LineService();
  LineService(const LineService&) = delete;
  LineService& operator=(const LineService&) = delete;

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

  struct Woken {
    bool news = false;  // a line had news
    int handle = -1;    // the index in `handles` of the one that ended the sleep, or -1
  };
  // One sleep over `handles` and the lines until `until` (nothing: no limit
  // but the lines' own) or a line's next burst, then the service of every
  // line.
  Woken sleep(std::span<const HANDLE> handles, std::optional<Time> until);

 private:
  LineRoster<ServicedLine> roster_;
  std::vector<HANDLE> waited_;  // kept between sleeps: no allocation per wait
  HANDLE timer_ = nullptr;
  LineTrace* trace_ = nullptr;
};

}  // namespace platform
