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

void LineService::attach(ServicedLine& line) { roster_.attach(line); }

void LineService::detach(ServicedLine& line) { roster_.detach(line); }

LineService::Woken LineService::sleep(std::span<const HANDLE> handles, std::optional<Time> until) {
  waited_.assign(handles.begin(), handles.end());
  for (ServicedLine* line : roster_.lines()) {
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
  roster_.forget_news();
  for (ServicedLine* line : roster_.lines())
    if (line->service()) roster_.note_news(*line);
  woken.news = roster_.any_news();
  return woken;
}

}  // namespace platform
