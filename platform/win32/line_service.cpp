#include "platform/win32/line_service.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A timer of about a millisecond where the system has one (Windows 10 1803
// and later): the waits' own timeouts go by the 15.6 ms system tick, a
// burst lasts 14.6 ms.
HANDLE make_timer() {
  HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (!t) t = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (!t) throw std::runtime_error("cannot create a waitable timer (error " + std::to_string(GetLastError()) + ")");
  return t;
}

}  // namespace

LineService::LineService() : timer_(make_timer()) {}

LineService::~LineService() { CloseHandle(timer_); }

void LineService::attach(ServicedLine& line) {
  if (std::find(lines_.begin(), lines_.end(), &line) != lines_.end()) return;
  lines_.push_back(&line);
  if (watcher_) watcher_->attached(&line);
}

void LineService::detach(ServicedLine& line) {
  if (std::erase(lines_, &line) == 0) return;
  std::erase(news_, static_cast<LineNews::Line>(&line));
  if (watcher_) watcher_->detached(&line);
}

bool LineService::had_news(LineNews::Line line) const {
  return std::find(news_.begin(), news_.end(), line) != news_.end();
}

LineService::Woken LineService::sleep(std::span<const HANDLE> handles, std::optional<Time> until) {
  waited_.assign(handles.begin(), handles.end());
  for (ServicedLine* line : lines_) {
    line->watched(waited_);
    if (auto due = line->next_due(); due && (!until || *due < *until)) until = due;
  }
  bool timed = false;
  std::chrono::nanoseconds left{0};
  if (until) {
    left = std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*until - Time::clock::now()));
    if (left.count() > 0) {
      // Relative due time, in 100 ns units, negative; rounded up.
      LARGE_INTEGER due;
      due.QuadPart = -static_cast<LONGLONG>((left.count() + 99) / 100);
      timed = SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE) != 0;
    } else {
      timed = true;
      LARGE_INTEGER now;
      now.QuadPart = -1;
      SetWaitableTimer(timer_, &now, 0, nullptr, nullptr, FALSE);
    }
    if (timed) waited_.push_back(timer_);
  }
  if (waited_.size() > MAXIMUM_WAIT_OBJECTS) throw std::logic_error("too many handles for one wait");
  Woken woken;
  if (!waited_.empty()) {
    DWORD timeout = INFINITE;
    // Without the timer: the system's own timeout, at its coarser step.
    if (until && !timed) timeout = static_cast<DWORD>((left.count() + 999'999) / 1'000'000);
    const DWORD rc = WaitForMultipleObjects(static_cast<DWORD>(waited_.size()), waited_.data(), FALSE, timeout);
    if (rc == WAIT_FAILED) throw std::runtime_error("wait failed (error " + std::to_string(GetLastError()) + ")");
    if (rc < WAIT_OBJECT_0 + handles.size()) woken.handle = static_cast<int>(rc - WAIT_OBJECT_0);
    if (timed && rc != WAIT_OBJECT_0 + waited_.size() - 1) CancelWaitableTimer(timer_);
  } else if (!until) {
    throw std::logic_error("wait for nothing");
  }
  // Every line is serviced whatever woke the sleep: a burst may be due on
  // one while another's bytes came.
  news_.clear();
  for (ServicedLine* line : lines_)
    if (line->service()) news_.push_back(line);
  woken.news = !news_.empty();
  return woken;
}

}  // namespace platform
