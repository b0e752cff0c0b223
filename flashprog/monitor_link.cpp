#include "flashprog/monitor_link.h"

#include "flashprog/sleep.h"

namespace flashprog {

std::string MonitorLink::inicom(const std::string& path, uint32_t baudrate) {
  // Where the PC masked both IRQ lines at the 8259 for the ring's reset and
  // the vector's change: no receive path runs between the close and the
  // ring's reset here, since the line is serviced only in waits.
  close();
  in_pointer_ = 0;
  out_pointer_ = 0;
  platform::LineSettings settings;
  settings.baud = static_cast<long>(baudrate);
  platform::OpenResult opened = host_.open_serial(path, settings);
  if (!opened.port) return opened.error.empty() ? "cannot open " + path : opened.error;
  port_ = std::move(opened.port);
  port_->set_receive_handler([this](uint8_t b) { com1_int(b); });
  port_->set_transmit_source(this);
  return "";
}

void MonitorLink::close() {
  if (port_) {
    port_->close();
    port_.reset();
  }
  out_count_ = 0;  // what was not sent goes with the line
}

void MonitorLink::com1_int(uint8_t newcar) {
  uint16_t next = static_cast<uint16_t>(in_pointer_ + 1);
  if (next == kRingSize) next = 0;
  in_pointer_ = next;
  In_Buff[next] = newcar;
  if (newcar == 0x03) new_tel_ = 1;
}

uint8_t MonitorLink::get_car(int readonly) {
  if (in_pointer_ == out_pointer_) return 0;
  uint16_t pttmp = static_cast<uint16_t>(out_pointer_ + 1);
  if (pttmp == kRingSize) pttmp = 0;
  const uint8_t newcar = In_Buff[pttmp];
  if (readonly == 0) out_pointer_ = pttmp;
  return newcar;
}

uint8_t MonitorLink::look_at(int i) const {
  if (i < 0 || i >= unread()) return 0;
  return In_Buff[(out_pointer_ + 1 + i) % kRingSize];
}

void MonitorLink::leer_int_puffer() {
  out_pointer_ = in_pointer_;
  new_tel_ = 0;
}

uint8_t MonitorLink::take() {
  const uint8_t b = out_queue_[out_first_];
  out_first_ = static_cast<uint16_t>((out_first_ + 1) % kOutSize);
  --out_count_;
  return b;
}

void MonitorLink::send(std::span<const uint8_t> bytes) {
  // Each send returns with the queue empty: a frame that fits goes in whole.
  framed_ = out_count_ == 0 && bytes.size() <= kOutSize;
  for (uint8_t b : bytes) {
    // The PC waited for the transmitter before each byte; here for room.
    while (out_count_ == kOutSize && usable()) sleep_for_line(host_, std::nullopt);
    if (!usable()) {
      out_count_ = 0;
      return;
    }
    out_queue_[(out_first_ + out_count_) % kOutSize] = b;
    ++out_count_;
    if (!framed_) port_->kick_transmitter();
  }
  if (framed_ && usable()) port_->kick_transmitter();
  while (out_count_ > 0 && usable()) sleep_for_line(host_, std::nullopt);
  if (!usable()) out_count_ = 0;
  framed_ = false;
}

uint8_t MonitorLink::get_key() {
  if (host_.keyboard.peek() == 0) return 0;
  return static_cast<uint8_t>(host_.keyboard.read() & 0xFF);
}

int MonitorLink::wait_receive(int& error_flag) {
  // A lost line never brings a byte: waiting on would wait for the key alone.
  while (!byte_waiting() && host_.keyboard.peek() == 0 && !lost()) sleep_until_woken(host_, std::nullopt);
  const bool key = host_.keyboard.peek() != 0;
  if (!byte_waiting()) error_flag = key ? USERBREAK : LINELOST;
  if (key) host_.keyboard.read();
  return 1;
}

}  // namespace flashprog
