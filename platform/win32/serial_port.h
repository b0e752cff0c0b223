// A serial line on a Windows COM port (on-board UART, USB adapter), standing
// in for the PC's UART and its interrupts, as PosixSerialPort does on POSIX.
// It has no thread of its own: the program's wait (LineService) watches the
// events of its overlapped reads and writes and the time of its next
// transmit burst, and services it.
//
// Receiving: a one-byte read is always under way while there is a receive
// handler (it ends when a byte comes); each service hands that byte and all
// the driver holds beside it to the handler byte by byte, in order, and
// starts the next read. While the transmitter is due within a burst, a byte
// that comes waits for its service: one wake for both.
//
// Transmitting: the transmitter (platform/transmitter.h) keeps the schedule
// of 10 bit times per byte (8N1) and takes the program's bytes once their
// frames are over, an order or a burst at a time: a COM port may be a UART
// or a virtual port that paces nothing, and cannot tell which. This port
// writes them, one write under way at a time, and what comes meanwhile
// after it. A device slower than our clock (the driver's output queue says
// so) makes the schedule wait for it.
//
// What it moves and what happens to it goes to the service's trace, if any,
// as on POSIX: the bytes as they are taken from the driver and as they are
// handed to it, the line errors ClearCommError reports.
//
// The port is opened for this process alone (no sharing), DTR and RTS
// raised, no flow control, and left as found: DTR and RTS dropped and the
// settings it had given back. A port whose reads or writes fail (an adapter
// pulled) is lost; the program opens it again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/transmitter.h"
#include "platform/win32/line_service.h"

namespace platform::win32 {

// The Windows device name of a port name as the operator writes it: "COM12"
// (any case, a colon after it allowed) becomes "\\.\COM12", which COM ports
// above 9 need; anything else is used as it is.
std::string com_device_name(const std::string& name);

class ComPort final : public SerialPort, private ServicedLine, private TransmitDevice {
 public:
  static OpenResult open(const std::string& path, const LineSettings& settings, LineService& service);

  ~ComPort() override;
  ComPort(const ComPort&) = delete;
  ComPort& operator=(const ComPort&) = delete;

  void set_receive_handler(ReceiveHandler handler) override;
  void set_transmit_source(TransmitSource* source) override;
  void kick_transmitter() override;

  bool configure(const LineSettings& settings) override;
  LineErrors take_line_errors() override;

  bool lost() const override { return lost_; }
  std::string lost_reason() const override { return lost_reason_; }

  void close() override;

 private:
  ComPort(std::string path, HANDLE handle, const DCB& original, const LineSettings& settings, LineService& service);

  // ServicedLine
  void watched(std::vector<HANDLE>& out) const override;
  std::optional<Time> next_due() const override;
  bool service() override;

  // TransmitDevice
  std::optional<size_t> write(std::span<const uint8_t> bytes) override;
  std::optional<size_t> queued() override;

  void start_read();
  bool receive();
  // Ends a write that has ended, and starts the next with what waits.
  void finish_write();
  void start_write();
  void note_line_errors();
  void count_line_errors(DWORD flags);
  void mark_lost(DWORD error);
  bool live() const { return !closed_ && !lost_; }

  const std::string path_;
  const HANDLE handle_;
  const DCB original_;
  LineService& service_;
  OVERLAPPED read_{};
  OVERLAPPED write_{};
  bool read_pending_ = false;
  bool write_pending_ = false;
  uint8_t read_byte_ = 0;
  std::vector<uint8_t> received_;  // kept between services: no allocation per read
  std::vector<uint8_t> writing_;   // the write under way
  std::vector<uint8_t> to_write_;  // handed on while it was: the next write
  bool closed_ = false;
  bool lost_ = false;
  std::string lost_reason_;
  LineErrors errors_;  // noted since the last take_line_errors()

  ReceiveHandler receive_;
  LineSettings settings_;
  Transmitter transmitter_;
};

}  // namespace platform::win32
