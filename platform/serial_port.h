// A serial line as the programs need it: the UART with its interrupts.
//
// Reception runs on its own: every received byte is handed, in arrival
// order, to the receive handler on the line's own thread (the receive
// interrupt). Transmission is paced like a UART: while the transmitter is
// running it asks the transmit source for one byte at a time and puts it on
// the line at 10 bit times per byte (the transmit interrupt); the source
// returning nothing stops it until kick_transmitter() is called again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Wakeup;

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

class SerialPort {
 public:
  using ReceiveHandler = std::function<void(uint8_t)>;
  using TransmitSource = std::function<std::optional<uint8_t>()>;

  virtual ~SerialPort() = default;

  // Installed before bytes flow; both run on the line's threads.
  virtual void set_receive_handler(ReceiveHandler handler) = 0;
  virtual void set_transmit_source(TransmitSource source) = 0;
  // Starts the transmitter if it is idle (the transmit interrupt switched on).
  virtual void kick_transmitter() = 0;
  // Puts one byte on the line, sleeping while the transmitter is busy.
  virtual void send_byte(uint8_t b) = 0;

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
// alone, raw, with DTR and RTS raised. `wakeup`, if given, is notified after
// received bytes were handed over and when the line is lost.
OpenResult open_serial_port(const std::string& path, const LineSettings& settings, Wakeup* wakeup);

}  // namespace platform
