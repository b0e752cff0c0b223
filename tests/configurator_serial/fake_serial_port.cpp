#include "fake_serial_port.h"

#include <chrono>

namespace serialtest {

platform::SerialOpener FakeLine::opener() {
  return [this](const std::string& path, const platform::LineSettings& settings) {
    platform::OpenResult r;
    opened_paths.push_back(path);
    open_settings.push_back(settings);
    if (!refuse_open.empty()) {
      r.error = refuse_open;
      return r;
    }
    r.port = std::make_unique<FakeSerialPort>(*this);
    return r;
  };
}

FakeSerialPort::~FakeSerialPort() {
  stop_threads();
  line_.port = nullptr;
}

void FakeSerialPort::kick_transmitter() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++line_.kicks;
  kicked_ = true;
  changed_.notify_all();
}

bool FakeSerialPort::configure(const platform::LineSettings& settings) {
  line_.configured.push_back(settings);
  return line_.configure_ok;
}

platform::LineErrors FakeSerialPort::take_line_errors() {
  platform::LineErrors e = line_.pending_errors;
  line_.pending_errors = {};
  return e;
}

void FakeSerialPort::close() {
  stop_threads();
  ++line_.closes;
}

void FakeSerialPort::receive(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) receive_(b);
}

std::vector<uint8_t> FakeSerialPort::drain_transmitter() {
  std::vector<uint8_t> out;
  while (std::optional<uint8_t> b = transmit_()) out.push_back(*b);
  sent_.insert(sent_.end(), out.begin(), out.end());
  return out;
}

void FakeSerialPort::start_receiving(std::vector<uint8_t> bytes, std::function<void()> before_each_byte,
                                     std::function<void()> after_each_byte) {
  receiver_ = std::thread([this, bytes = std::move(bytes), before = std::move(before_each_byte),
                           after = std::move(after_each_byte)] {
    for (uint8_t b : bytes) {
      before();
      receive_(b);
      after();
    }
  });
}

void FakeSerialPort::start_transmitting() {
  transmitter_ = std::thread([this] {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      changed_.wait(hold, [this] { return kicked_ || stopping_; });
      if (stopping_) return;
      kicked_ = false;
      hold.unlock();
      for (;;) {
        std::optional<uint8_t> b = transmit_();
        if (!b) break;
        std::lock_guard<std::mutex> again(mutex_);
        sent_.push_back(*b);
        changed_.notify_all();
      }
      hold.lock();
    }
  });
}

bool FakeSerialPort::wait_sent(const std::function<bool(const std::vector<uint8_t>&)>& pred) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return pred(sent_); });
}

std::vector<uint8_t> FakeSerialPort::sent() {
  std::lock_guard<std::mutex> hold(mutex_);
  return sent_;
}

void FakeSerialPort::stop_threads() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (receiver_.joinable()) receiver_.join();
  if (transmitter_.joinable()) transmitter_.join();
}

}  // namespace serialtest
