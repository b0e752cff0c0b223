// A file descriptor that other threads can make readable, so that a thread
// sleeping in poll() wakes up (received bytes, a lost line).
#pragma once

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
};

}  // namespace platform
