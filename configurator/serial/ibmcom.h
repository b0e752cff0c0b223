// The configurator's COM port driver: ports 1 to 4, each with a 2,000-byte
// input buffer filled by the line's receiving side and an 80-byte output
// buffer drained by its transmitting side at the line rate, both serviced
// from the main loop's waits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "configurator/serial/circ_buf.h"
#include "platform/serial_opener.h"

namespace configurator {

class IbmCom {
 public:
  static constexpr int kInSize = 2000;
  static constexpr int kOutSize = 80;

  // `open` reaches the devices; port k uses device_path(k).
  explicit IbmCom(platform::SerialOpener open);
  ~IbmCom();

  // Device of port 1..4: /dev/ttyS0../dev/ttyS3 unless overridden (/DEV=).
  void set_device_path(int port, std::string path);
  const std::string& device_path(int port) const;

  int16_t init_port(int port, int baud, char parity, int databits, int stopbits);
  int16_t init_handl(int port);
  void init_buffer_out(int port);
  int16_t putsi_com(int port, const uint8_t* data, uint16_t n);
  int16_t check_port_hw(int port);
  int16_t getc_com(int port);
  int16_t gets_com(uint8_t* data, int16_t n, int port);
  int16_t reset_port(int port);

  // Why init_handl refused: names the device and the reason.
  const std::string& last_error() const { return last_error_; }
  // The open line went away (device pulled, peer hung up), and no init_handl
  // has opened it again since (reset_port ends the state too). While lost,
  // putsi_com takes every block and it goes nowhere, as a UART's bytes do
  // with the cable pulled: nothing waits on a line that cannot drain.
  bool line_lost(int port);
  // Why: the line's own words, or why the last try to open it again failed.
  std::string lost_reason(int port);

  CircBuffer& in_buffer(int port);
  CircBuffer& out_buffer(int port);

 private:
  static constexpr int kPorts = 4;
  struct PortState;
  // Port 1..4, or nullptr for another number.
  PortState* find_port(int port) const;
  // Port 1..4; std::out_of_range for another number.
  PortState& known_port(int port) const;

  std::array<std::unique_ptr<PortState>, kPorts> ports_;
  platform::SerialOpener open_;
  std::string last_error_;
};

}  // namespace configurator
