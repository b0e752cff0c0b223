// Noise on a simulated line: bytes that nobody sent reach the program among
// the drive's own, a few at every tick, ACKs (0x06) among them. Wraps the
// line's opener; the test host's pump calls pump().
#pragma once

#include <cstdint>
#include <memory>
#include <random>

#include "flashprog/frames.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"

namespace jobstest {

class NoisyLine {
 public:
  NoisyLine(platform::SerialOpener inner, platform::TickClock& clock, int bytes_a_tick, unsigned seed = 1)
      : inner_(std::move(inner)), clock_(clock), bytes_a_tick_(bytes_a_tick), gen_(seed), last_tick_(clock.now()) {}

  platform::SerialOpener opener() {
    return [this](const std::string& path, const platform::LineSettings& s) {
      platform::OpenResult r = inner_(path, s);
      if (r.port) r.port = std::make_unique<Port>(*this, std::move(r.port));
      return r;
    };
  }

  // Once a tick: that tick's noise to the open port. True when bytes went.
  bool pump() {
    const int32_t now = clock_.now();
    if (now == last_tick_ || !handler_) return false;
    last_tick_ = now;
    for (int i = 0; i < bytes_a_tick_; ++i) handler_(noise_byte());
    return bytes_a_tick_ > 0;
  }

 private:
  // One byte in eight an ACK, the others anything.
  uint8_t noise_byte() {
    const auto v = static_cast<uint32_t>(gen_());
    return (v & 7) == 0 ? flashprog::ACK : static_cast<uint8_t>(v >> 8);
  }

  class Port : public platform::SerialPort {
   public:
    Port(NoisyLine& line, std::unique_ptr<platform::SerialPort> inner) : line_(line), inner_(std::move(inner)) {}
    ~Port() override { close(); }
    void set_receive_handler(ReceiveHandler h) override {
      line_.handler_ = h;
      inner_->set_receive_handler(std::move(h));
    }
    void set_transmit_source(platform::TransmitSource* source) override { inner_->set_transmit_source(source); }
    void kick_transmitter() override { inner_->kick_transmitter(); }
    bool configure(const platform::LineSettings& s) override { return inner_->configure(s); }
    platform::LineErrors take_line_errors() override { return inner_->take_line_errors(); }
    bool lost() const override { return inner_->lost(); }
    std::string lost_reason() const override { return inner_->lost_reason(); }
    void close() override {
      line_.handler_ = nullptr;
      inner_->close();
    }

   private:
    NoisyLine& line_;
    std::unique_ptr<platform::SerialPort> inner_;
  };

  platform::SerialOpener inner_;
  platform::TickClock& clock_;
  int bytes_a_tick_;
  std::mt19937 gen_;
  int32_t last_tick_;
  platform::SerialPort::ReceiveHandler handler_;
};

}  // namespace jobstest
