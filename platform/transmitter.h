// The transmit side of a serial line, for every kind of device: the transmit
// interrupt's work. It keeps the line's schedule (platform/pacer.h), takes
// the bytes whose time has come from the program's output buffer (the
// transmit source), tells the line's trace of them, and hands them to the
// device. The device does no more than write what it is given and say how
// much of it it still holds (TransmitDevice).
//
// When bytes go, and how many at a time, depends on the device (Feed):
// - a UART or a USB adapter sends what it is given at the line rate itself:
//   when the line is free, it is given the whole frames (as the program
//   queued them: an order, a block frame) that together take no more than a
//   burst of line time, so that their bytes reach the line when the PC's
//   would and the device never holds more than a burst (a longer frame goes
//   a burst at a time);
// - a pseudo-terminal paces nothing and its far end reads what is written at
//   once: it is given each frame whole when its last byte's line time is
//   over, so that the far end sees the frame when a UART would have
//   delivered it, neither earlier nor later (the first order after a key one
//   order's line time after it); a frame longer than a burst goes whole too,
//   since the far end takes nothing of it before its end;
// - a device that may be either (a Windows port) is fed as a
//   pseudo-terminal, a burst at most.
// Bytes not queued as frames go a burst at a time, once the burst's last
// frame ends. Each hand-over is one wake of the program, and the only one
// the transmitter asks for.
//
// The transmitter runs from kick() until it finds the source empty, as the
// transmit interrupt stays on until the buffer is. It has no clock of its
// own: its owner says what time it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pacer.h"
#include "platform/serial_port.h"

namespace platform {

class LineTrace;

// What the transmitter needs of a device.
class TransmitDevice {
 public:
  virtual ~TransmitDevice() = default;
  // Hands bytes to the device: how many it took now (the rest is offered
  // again once the device is writable), or nothing when the device failed
  // (it is lost then, and says so itself).
  virtual std::optional<size_t> write(std::span<const uint8_t> bytes) = 0;
  // How many of the bytes it was given the device still holds, not yet on
  // the line; nothing when it cannot tell.
  virtual std::optional<size_t> queued() = 0;
};

class Transmitter {
 public:
  struct Stats {
    unsigned long bursts = 0;  // hand-overs of bytes to the device
    int max_device_queue = -1;  // most bytes the device said it held; -1 if it never said
  };

  enum class Feed {
    kWhenLineFree,  // the device paces what it is given (a UART)
    kWhenSent,      // nothing does, the far end reads at once (a pseudo-terminal)
    kWhenSentInBursts,  // either kind: as a pseudo-terminal, a burst at most
  };

  // More than this in the device's own queue means it is slower than our
  // clock (or stalled): the next group waits rather than pile up bytes the
  // program can no longer take back.
  static constexpr size_t kMaxDeviceQueue = 2;

  Transmitter(TransmitDevice& device, Feed feed, int64_t frame_ns)
      : device_(device), feed_(feed), pacer_(frame_ns) {}

  // The caller's; it must outlive the transmitter or be replaced by null first.
  void set_source(TransmitSource* source) { source_ = source; }
  // A new speed, for the frames not begun yet.
  void set_frame_ns(int64_t frame_ns) { pacer_.set_frame_ns(frame_ns); }

  // Bytes wait: a transmitter at rest starts (the transmit interrupt switched on).
  void kick(int64_t now) { pacer_.start(now); }

  // When the transmitter next has bytes to hand on; nothing while it has
  // none, or while bytes the device refused wait for it to be writable.
  std::optional<int64_t> next_due() const;
  // Bytes the device refused wait for it to be writable.
  bool wants_writable() const { return !unwritten_.empty(); }
  // Whether a byte received at `now` may wait for the next hand-on rather
  // than wake the program: one wake for both. It is due within a burst, or
  // within the line time of the frame it holds, where that is longer (a
  // pseudo-terminal is handed a long frame whole).
  bool receive_may_wait(int64_t now) const;

  // The transmit interrupt at `now`: the bytes the device refused first, if
  // it is writable, then those whose time has come. True when bytes were
  // taken from the source (room made in the program's buffer). `trace`, if
  // any, is told of every byte taken.
  bool service(int64_t now, bool writable, LineTrace* trace);

  Stats stats() const { return stats_; }

 private:
  bool hand_on(int64_t now, LineTrace* trace);
  // The bytes of the next hand-over, of `waiting`.
  size_t group(size_t waiting) const;
  // When a group of `n` bytes may go.
  int64_t due_at(size_t n) const;
  // Whether the device still holds too much of what it was given; if so the
  // schedule waits for it.
  bool device_lags(int64_t now);
  // Hands bytes to the device; what it does not take yet waits in unwritten_.
  // False when the device failed.
  bool put(int64_t now, std::span<const uint8_t> bytes);

  TransmitDevice& device_;
  const Feed feed_;
  Pacer pacer_;
  TransmitSource* source_ = nullptr;
  // Taken from the source, refused by the device for now (a far end that
  // stopped reading): written first once the device is writable.
  std::vector<uint8_t> unwritten_;
  int64_t stalled_since_ = 0;      // when unwritten_ began to wait
  int64_t device_busy_until_ = 0;  // the device's own queue is too long until then
  std::vector<uint8_t> burst_;     // kept between services: no allocation per burst
  bool failed_ = false;            // the device failed: nothing more is taken
  Stats stats_;
};

}  // namespace platform
