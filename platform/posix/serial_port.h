// A serial line on a POSIX terminal device (on-board UART, USB adapter,
// pseudo-terminal), standing in for the PC's UART and its interrupts. It has
// no thread of its own: the program's wait (LineService) watches its
// descriptor and the time of its next transmit burst, and services it.
//
// Receiving: each service reads all that the kernel has and hands it to the
// receive handler byte by byte, in order: the receive interrupt. While the
// transmitter is due within a burst, bytes that come wait for its service:
// the program wakes once for both, as a PC's FIFO gathers what comes.
//
// Transmitting: the transmitter (platform/transmitter.h) keeps the schedule
// of 10 bit times per byte (8N1) and takes the program's bytes only as the
// line would: a UART or an adapter is handed each order when the line is
// free for it (the kernel's driver then sends it at the line rate, as the
// PC's UART did), a pseudo-terminal once the order's line time is over (its
// far end sees it no earlier than a real line would deliver it). Either way
// the program's buffer drains no earlier than on the PC and the kernel never
// holds more than a burst, even on devices that would swallow kilobytes at
// once. On a device slower than our clock (more than a couple of bytes left
// in the UART driver's queue) or a far end that stops reading, the schedule
// waits for it.
//
// The service's trace, if it has one (LineService::set_trace), is told of
// the open, every setting, every byte received and taken by the transmitter,
// the driver's line error counters, a loss and the close.
//
// All of it runs on the program's thread: no locks. Do not call close() or
// set_*() from a handler.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/posix/line_service.h"
#include "platform/serial_port.h"
#include "platform/transmitter.h"

namespace platform {

class LineTrace;

class PosixSerialPort final : public SerialPort, private ServicedLine, private TransmitDevice {
 public:
  // Opens `path` for this process alone (flock; TIOCEXCL too on devices that
  // do not outlive their last close), raw, with the given settings and DTR
  // and RTS raised, and attaches it to `service`. On failure `error` names
  // the device, the reason and a hint.
  static OpenResult open(const std::string& path, const LineSettings& settings, LineService& service);

  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void set_receive_handler(ReceiveHandler handler) override;
  void set_transmit_source(TransmitSource* source) override;
  void kick_transmitter() override;

  bool configure(const LineSettings& settings) override;
  LineErrors take_line_errors() override;

  bool lost() const override { return lost_; }
  std::string lost_reason() const override { return lost_reason_; }

  // Idempotent. Detaches from the service: no handler is called again.
  void close() override;

  const std::string& path() const { return path_; }
  LineSettings settings() const { return settings_; }
  // The open descriptor, for inspection (tcgetattr) only; -1 once closed.
  int native_handle() const { return closed_ ? -1 : fd_; }

  struct Stats {
    unsigned long receive_services = 0;  // services that handed received bytes on
    unsigned long transmit_bursts = 0;   // hand-overs of frames to the kernel
    int max_output_queue = -1;           // most bytes TIOCOUTQ reported; -1 if never reported
  };
  Stats stats() const;

 private:
  PosixSerialPort(std::string path, int fd, const termios& original, const LineSettings& settings,
                  LineService& service, bool counts_line_errors, Transmitter::Feed feed);

  // ServicedLine
  pollfd watched() const override;
  std::optional<Time> next_due() const override;
  bool service(short revents) override;

  // TransmitDevice
  std::optional<size_t> write(std::span<const uint8_t> bytes) override;
  std::optional<size_t> queued() override;

  bool receive();
  void mark_lost(const std::string& reason);
  void trace_line_errors(LineTrace& trace);
  bool live() const { return !closed_ && !lost_; }

  const std::string path_;
  const int fd_;
  const termios original_;
  LineService& service_;
  const bool counts_line_errors_;
  bool exclusive_ = false;  // TIOCEXCL set by us, cleared at close
  bool closed_ = false;
  bool lost_ = false;
  std::string lost_reason_;
  struct Counters {
    unsigned overrun = 0, parity = 0, framing = 0, brk = 0;
  } line_error_base_, traced_error_base_;

  ReceiveHandler receive_;
  // The last sleep did not watch for received bytes: they wait for the
  // transmitter's service, which reads them.
  mutable bool receive_waits_ = false;
  LineSettings settings_;
  const bool pseudo_terminal_;  // known to be one
  Transmitter transmitter_;
  unsigned long receive_services_ = 0;
};

}  // namespace platform
