// A serial line as the programs need it: the UART with its interrupts.
//
// Nothing runs behind the program's back: the line is serviced from the
// program's one wait (LineService), on the program's thread. There every
// byte the device received is handed, in arrival order, to the receive
// handler (the receive interrupt), and the transmitter takes the bytes whose
// time has come from the transmit source and puts them on the line (the
// transmit interrupt), 10 bit times per byte for 8N1, a frame or a burst at
// a time (platform/transmitter.h). The transmitter runs from kick_transmitter() until it
// finds the source empty, as the transmit interrupt stays on until the
// buffer is. Handlers therefore never run while the program is between two
// of its own statements, only inside its waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class LineService;

struct LineSettings {
  long baud = 9600;      // bit/s
  char parity = 'n';     // 'n', 'e' or 'o'
  int data_bits = 8;     // 5..8
  int stop_bits = 1;     // 1 or 2
};

// Line errors reported by the device since the last call (counters of the
// driver where it keeps them).
struct LineErrors {
  unsigned overrun = 0, parity = 0, framing = 0, brk = 0;
  bool any() const { return overrun || parity || framing || brk; }
};

// The program's output buffer as the transmit interrupt sees it.
class TransmitSource {
 public:
  virtual ~TransmitSource() = default;
  // Bytes queued and not taken yet.
  virtual size_t waiting() const = 0;
  // Takes the oldest; called only while waiting() is above 0.
  virtual uint8_t take() = 0;
  // How many bytes make up the frame that begins `from` bytes after the
  // oldest waiting one: the bytes the program queued together (an order, a
  // block frame), what is left of them if some are taken. The transmitter
  // hands a frame to the device whole where it can. 0 where the bytes are
  // not queued as frames.
  virtual size_t frame_length(size_t from) const {
    (void)from;
    return 0;
  }
};

class SerialPort {
 public:
  using ReceiveHandler = std::function<void(uint8_t)>;

  virtual ~SerialPort() = default;

  // Without a handler received bytes wait in the device. The source is the
  // caller's and must outlive the port or be replaced by null first.
  virtual void set_receive_handler(ReceiveHandler handler) = 0;
  virtual void set_transmit_source(TransmitSource* source) = 0;
  // Starts the transmitter if it is at rest (the transmit interrupt switched on).
  virtual void kick_transmitter() = 0;

  // New speed and frame format; false (and the line unchanged) if refused.
  virtual bool configure(const LineSettings& settings) = 0;
  virtual LineErrors take_line_errors() = 0;

  // The device went away (adapter pulled, other end hung up).
  virtual bool lost() const = 0;
  virtual std::string lost_reason() const = 0;

  // Drops DTR and RTS and lets the device go. Also done by the destructor.
  virtual void close() = 0;
};

struct OpenResult {
  std::unique_ptr<SerialPort> port;  // null on failure
  std::string error;                 // names the device, the reason and a hint
};

// Opens a device path (UART, USB adapter, pseudo-terminal) for this process
// alone, raw, with DTR and RTS raised, to be serviced by `service` (which
// must outlive it).
OpenResult open_serial_port(const std::string& path, const LineSettings& settings, LineService& service);

// The device of COM port n (1 and up): /dev/ttyS0 for COM1 on Linux, COM1 on Windows.
std::string com_port_device(int n);

// kHighestComNumber, the highest COM port number that names a port of its
// own, is the system's: platform/native.h.

}  // namespace platform
