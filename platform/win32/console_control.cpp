#include "platform/win32/console_control.h"

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <string>

namespace platform::win32 {

namespace {

// The POSIX number of a hang-up, which Windows' signal.h has not: a closed
// window ends the program as a terminal that hangs up does, status 129.
constexpr int kHangUp = 1;
constexpr DWORD kGraceMilliseconds = 3000;

// What the handler may touch (see the header).
struct HandlerState {
  std::atomic<int> requested{0};
  std::atomic<HANDLE> wake{nullptr};
  std::atomic<StopRequests::Emergency> emergency{nullptr};
  std::atomic<bool> live{false};  // a StopRequests lives
  std::atomic<bool> installed{false};
};
HandlerState g_stop;

[[noreturn]] void die_of(int sig) {
  if (StopRequests::Emergency e = g_stop.emergency.load()) e();
  ExitProcess(static_cast<UINT>(128 + sig));
}

BOOL WINAPI on_control(DWORD type) {
  int sig;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: sig = SIGINT; break;
    case CTRL_CLOSE_EVENT: sig = kHangUp; break;  // the window goes, as a terminal hangs up
    default: sig = SIGTERM; break;               // logoff, shutdown
  }
  int none = 0;
  if (!g_stop.requested.compare_exchange_strong(none, sig)) die_of(none);
  SetEvent(g_stop.wake);
  // The program unwinds on its own thread; should it not have ended by the
  // grace time, it ends here. (After a close the system itself would end
  // it a little later, without the console given back.)
  Sleep(kGraceMilliseconds);
  die_of(sig);
}

}  // namespace

StopRequests::StopRequests(Emergency emergency) {
  if (g_stop.live) throw std::runtime_error("a console control handler is already in use");
  const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!wake) throw std::runtime_error("cannot make an event (Windows error " + std::to_string(GetLastError()) + ")");
  g_stop.wake = wake;
  g_stop.requested = 0;
  g_stop.emergency = emergency;
  g_stop.live = true;
  if (!g_stop.installed.exchange(true)) SetConsoleCtrlHandler(on_control, TRUE);
}

StopRequests::~StopRequests() {
  // The handler stays installed: a request from now on ends the process.
  g_stop.live = false;
  g_stop.emergency = nullptr;
  CloseHandle(g_stop.wake.exchange(nullptr));
}

HANDLE StopRequests::event() const { return g_stop.wake; }

int StopRequests::signal() const { return g_stop.requested; }

}  // namespace platform::win32
