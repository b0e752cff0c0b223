// A serial line for driver tests: the test is the line's service, as the
// program's wait is on a real one. It delivers received bytes and runs the
// transmitter by hand, between the driver's own calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_opener.h"

namespace serialtest {

class FakeSerialPort;

// What the test sees of the line, alive before the port opens and after it
// closed.
struct FakeLine {
  std::vector<std::string> opened_paths;
  std::vector<platform::LineSettings> open_settings;
  std::vector<platform::LineSettings> configured;
  bool configure_ok = true;
  std::string refuse_open;  // non-empty: opening fails with this error
  platform::LineErrors pending_errors;
  bool lost = false;
  int closes = 0;
  int kicks = 0;
  FakeSerialPort* port = nullptr;  // the open port, if any

  platform::SerialOpener opener();
};

class FakeSerialPort : public platform::SerialPort {
 public:
  explicit FakeSerialPort(FakeLine& line) : line_(line) { line_.port = this; }
  ~FakeSerialPort() override;

  void set_receive_handler(ReceiveHandler handler) override { receive_ = std::move(handler); }
  void set_transmit_source(platform::TransmitSource* source) override { transmit_ = source; }
  void kick_transmitter() override;
  bool configure(const platform::LineSettings& settings) override;
  platform::LineErrors take_line_errors() override;
  bool lost() const override { return line_.lost; }
  std::string lost_reason() const override { return line_.lost ? "hung up" : ""; }
  void close() override;

  // The receive interrupt, once per byte.
  void receive(const std::vector<uint8_t>& bytes);
  // The transmit interrupt: takes up to `most` bytes (all that wait by
  // default) from the source; the bytes sent.
  std::vector<uint8_t> drain_transmitter(size_t most = SIZE_MAX);
  // The frames the source tells of, oldest first: what is left of each.
  std::vector<size_t> frames() const;
  bool has_handlers() const { return receive_ && transmit_; }
  const std::vector<uint8_t>& sent() const { return sent_; }

 private:
  FakeLine& line_;
  ReceiveHandler receive_;
  platform::TransmitSource* transmit_ = nullptr;
  std::vector<uint8_t> sent_;
};

}  // namespace serialtest
