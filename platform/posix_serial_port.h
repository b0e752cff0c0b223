// A serial line on a POSIX terminal device (on-board UART, USB adapter,
// pseudo-terminal), standing in for the PC's UART and its interrupts.
//
// The receiving thread hands every byte, in arrival order and one call after
// the other, to the receive handler: the receive interrupt. It reads all that
// the kernel has per wake and notifies the wakeup once per batch.
//
// The transmitting thread keeps the line's schedule of 10 bit times per byte
// (8N1). Like the transmit interrupt of a UART with a holding register, it
// takes a byte from the transmit source when the frame before it begins, and it
// hands the byte to the kernel once its own frame is over, so that a
// pseudo-terminal's far end sees it no earlier than a real line would deliver
// it. It wakes once per burst of frames rather than once per byte, as a UART
// with a FIFO would interrupt: about 8 ms of frames, 8 at most (8 at 9600 bit/s
// and above, 4 at 4800, 1 at 1200 and below). The average rate stays exact, a
// byte reaches the far end at most a burst late (a run's last byte often the
// moment its frame ends), the program's buffer drains no earlier than on the
// PC, and the kernel never queues more than a burst and a couple of bytes, even
// on devices that would swallow kilobytes at once.
//
// Handlers run on the line's threads; callers guard their own state. Do not
// call set_*, configure(), send_byte() or close() from a handler, nor while
// holding a lock that a handler takes. A `wakeup` given at open must outlive
// the port.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial_port.h"

namespace platform {

class Wakeup;

class PosixSerialPort final : public SerialPort {
 public:
  // Opens `path` for this process alone (flock; TIOCEXCL too on devices that
  // do not outlive their last close), raw, with the given settings and DTR
  // and RTS raised. On failure `error` names the device, the reason and a hint.
  static OpenResult open(const std::string& path, const LineSettings& settings, Wakeup* wakeup);

  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void set_receive_handler(ReceiveHandler handler) override;
  void set_transmit_source(TransmitSource source) override;
  void kick_transmitter() override;
  // Waits while the transmitter is busy (a run from the transmit source
  // included), then sends `b`; returns once its frame is out. Does nothing on
  // a lost or closed line.
  void send_byte(uint8_t b) override;

  bool configure(const LineSettings& settings) override;
  LineErrors take_line_errors() override;

  bool lost() const override;
  std::string lost_reason() const override;

  // Idempotent. When it returns, no handler runs and none will be called again.
  void close() override;

  const std::string& path() const { return path_; }
  LineSettings settings() const;
  // The open descriptor, for inspection (tcgetattr) only; -1 once closed.
  int native_handle() const;

  struct Stats {
    unsigned long receive_wakeups = 0;   // returns from the receiving thread's poll()
    unsigned long transmit_wakeups = 0;  // sleeps of the transmitting thread within its runs
    int max_output_queue = -1;           // most bytes TIOCOUTQ reported; -1 if never reported
  };
  Stats stats() const;

 private:
  using Clock = std::chrono::steady_clock;

  PosixSerialPort(std::string path, int fd, const termios& original, const LineSettings& settings, Wakeup* wakeup,
                  bool counts_line_errors);

  void receive_loop();
  bool deliver_available();
  void transmit_loop();
  // These expect transmit_mutex_ held.
  void run_transmitter();
  bool wait_for_kernel_room(Clock::duration frame, bool& waited);
  // Expects line_mutex_ held.
  bool put_on_line(const uint8_t* bytes, size_t n);
  void sleep_until(Clock::time_point when);
  void mark_lost(const std::string& reason);
  bool stopping() const { return stopping_.load(std::memory_order_acquire); }

  const std::string path_;
  const int fd_;
  const termios original_;
  Wakeup* const wakeup_;
  const bool counts_line_errors_;
  bool exclusive_ = false;  // TIOCEXCL set by us, cleared at close
  int stop_pipe_[2] = {-1, -1};     // readable once close() began; never drained
  int rx_wake_pipe_[2] = {-1, -1};  // makes the receiving thread look at its handler again

  std::mutex close_mutex_;
  bool closed_ = false;  // guarded by close_mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  std::atomic<int> open_fd_;  // fd_ until close() let it go

  mutable std::mutex state_mutex_;
  std::string lost_reason_;           // guarded by state_mutex_
  struct Counters {
    unsigned overrun = 0, parity = 0, framing = 0, brk = 0;
  } line_error_base_;  // guarded by state_mutex_

  std::mutex handler_mutex_;
  ReceiveHandler receive_;  // guarded by handler_mutex_
  std::atomic<bool> has_receive_handler_{false};

  std::mutex source_mutex_;
  TransmitSource source_;  // guarded by source_mutex_

  std::mutex kick_mutex_;
  std::condition_variable kick_cv_;
  bool kicked_ = false;  // guarded by kick_mutex_

  // Who transmits: a run of the transmit thread or one send_byte(), each
  // from start to end, so that their bytes never interleave.
  std::mutex transmit_mutex_;

  // The line: its settings, its schedule, and each write to the device.
  mutable std::mutex line_mutex_;
  LineSettings settings_;             // guarded by line_mutex_
  Clock::duration frame_time_{};      // guarded by line_mutex_
  int burst_frames_ = 1;              // guarded by line_mutex_
  Clock::time_point next_free_{};     // when the last frame handed over ends; guarded by line_mutex_

  std::atomic<unsigned long> receive_wakeups_{0};
  std::atomic<unsigned long> transmit_wakeups_{0};
  std::atomic<int> max_output_queue_{-1};

  std::thread receiver_;
  std::thread transmitter_;
};

}  // namespace platform
