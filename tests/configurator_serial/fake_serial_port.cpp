/*
 * Plays a serial device in memory and records what the driver asks of it. A successful open builds
 * a port that enters itself in the FakeLine and clears that entry when destroyed. The opener and
 * its ports keep hold of the FakeLine, so it must outlive them.
 */
#include "fake_serial_port.h"

namespace serialtest {

platform::SerialOpener FakeLine::opener() {
  return [this](const std::string& path, const platform::LineSettings& settings) {
    platform::OpenResult r;
    opened_paths.push_back(path);
    open_settings.push_back(settings);
    // The attempt is already recorded above, so refused opens count among the opened paths too.
    if (!refuse_open.empty()) {
      r.error = refuse_open;
      return r;
    }
    r.port = std::make_unique<FakeSerialPort>(*this);
    return r;
  };
}

FakeSerialPort::~FakeSerialPort() { line_.port = nullptr; }

void FakeSerialPort::kick_transmitter() { ++line_.kicks; }

bool FakeSerialPort::configure(const platform::LineSettings& settings) {
  line_.configured.push_back(settings);
  return line_.configure_ok;
}

platform::LineErrors FakeSerialPort::take_line_errors() {
  platform::LineErrors e = line_.pending_errors;
  line_.pending_errors = {};
  return e;
}

void FakeSerialPort::close() { ++line_.closes; }

void FakeSerialPort::receive(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) receive_(b);
}

std::vector<uint8_t> FakeSerialPort::drain_transmitter(size_t most) {
  std::vector<uint8_t> out;
  while (transmit_ && out.size() < most && transmit_->waiting() > 0) out.push_back(transmit_->take());
  sent_.insert(sent_.end(), out.begin(), out.end());
  return out;
}

std::vector<size_t> FakeSerialPort::frames() const {
  std::vector<size_t> lengths;
  // Frames of 10 and 6 bytes are asked for at offsets 0, 10 and 16, where a length of zero ends
  // the walk.
  for (size_t from = 0, n; transmit_ && (n = transmit_->frame_length(from)) > 0; from += n) lengths.push_back(n);
  return lengths;
}

}  // namespace serialtest
