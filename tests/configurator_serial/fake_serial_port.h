// A serial line for driver tests: the test delivers received bytes and runs
// the transmitter by hand, or lets two threads of the line do both, as the
// device's reading thread and paced writer would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
  void set_transmit_source(TransmitSource source) override { transmit_ = std::move(source); }
  void kick_transmitter() override;
  void send_byte(uint8_t b) override { sent_.push_back(b); }
  bool configure(const platform::LineSettings& settings) override;
  platform::LineErrors take_line_errors() override;
  bool lost() const override { return line_.lost; }
  std::string lost_reason() const override { return line_.lost ? "hung up" : ""; }
  void close() override;

  // On the test's thread.
  void receive(const std::vector<uint8_t>& bytes);
  // Runs the transmitter until the source has nothing; the bytes sent.
  std::vector<uint8_t> drain_transmitter();
  bool has_handlers() const { return receive_ && transmit_; }

  // The line's own threads. The receiving thread hands `bytes` over one by
  // one; the transmitting thread sends whenever kicked, until closed.
  void start_receiving(std::vector<uint8_t> bytes, std::function<void()> before_each_byte,
                       std::function<void()> after_each_byte);
  void start_transmitting();
  // Waits until `pred` holds (checked after every byte sent) or 20 s passed.
  bool wait_sent(const std::function<bool(const std::vector<uint8_t>&)>& pred);
  std::vector<uint8_t> sent();

 private:
  void stop_threads();

  FakeLine& line_;
  ReceiveHandler receive_;
  TransmitSource transmit_;
  std::vector<uint8_t> sent_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool kicked_ = false;
  bool stopping_ = false;
  std::thread receiver_;
  std::thread transmitter_;
};

}  // namespace serialtest
