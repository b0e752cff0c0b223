// A file descriptor that other threads can make readable, so that a thread
// sleeping in poll() wakes up (received bytes, a lost line).
//
// Notifications between two drains coalesce: the first one makes the
// descriptor readable, the ones after it only cost an atomic exchange, so a
// line that hands over bytes while the sleeper is still busy with the last
// ones writes nothing. A notify() racing with drain() may leave the
// descriptor readable once more: the next wait returns early, none is lost.
#pragma once

#include <atomic>

namespace platform {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void notify();       // any thread
  void drain();        // the sleeping thread, after it woke
  int fd() const { return read_fd_; }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::atomic<bool> signalled_{false};  // notified since the last drain
};

}  // namespace platform
