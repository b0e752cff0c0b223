#include "flashprog/monitor_link.h"

#include "flashprog/sleep.h"

namespace flashprog {

std::string MonitorLink::inicom(const std::string& path, uint32_t baudrate) {
  close();
  // No receive path runs now: the reader may reset the receiver's word too.
  in_pointer_.store(0, std::memory_order_relaxed);
  out_pointer_.store(0, std::memory_order_relaxed);
  platform::LineSettings settings;
  settings.baud = static_cast<long>(baudrate);
  platform::OpenResult opened = host_.open_serial(path, settings);
  if (!opened.port) return opened.error.empty() ? "cannot open " + path : opened.error;
  port_ = std::move(opened.port);
  port_->set_receive_handler([this](uint8_t b) { com1_int(b); });
  return "";
}

void MonitorLink::close() {
  if (port_) {
    port_->close();
    port_.reset();
  }
}

void MonitorLink::com1_int(uint8_t newcar) {
  uint16_t next = static_cast<uint16_t>(in_pointer_.load(std::memory_order_relaxed) + 1);
  if (next == kRingSize) next = 0;
  // The byte is stored before the index that publishes it moves.
  In_Buff[next].store(newcar, std::memory_order_relaxed);
  in_pointer_.store(next, std::memory_order_release);
  if (newcar == 0x03) new_tel_.store(1, std::memory_order_release);
}

uint8_t MonitorLink::get_car(int readonly) {
  uint16_t out = out_pointer_.load(std::memory_order_relaxed);
  if (in_pointer_.load(std::memory_order_acquire) == out) return 0;
  uint16_t pttmp = static_cast<uint16_t>(out + 1);
  if (pttmp == kRingSize) pttmp = 0;
  uint8_t newcar = In_Buff[pttmp].load(std::memory_order_relaxed);
  if (readonly == 0) out_pointer_.store(pttmp, std::memory_order_relaxed);
  return newcar;
}

uint8_t MonitorLink::look_at(int i) const {
  if (i < 0 || i >= unread()) return 0;
  return In_Buff[(out_pointer_.load(std::memory_order_relaxed) + 1 + i) % kRingSize].load(std::memory_order_relaxed);
}

void MonitorLink::leer_int_puffer() {
  out_pointer_.store(in_pointer_.load(std::memory_order_acquire), std::memory_order_relaxed);
  new_tel_.store(0, std::memory_order_relaxed);
}

int MonitorLink::unread() const {
  return (in_pointer_.load(std::memory_order_acquire) + kRingSize - out_pointer_.load(std::memory_order_relaxed)) %
         kRingSize;
}

void MonitorLink::send(uint8_t send_char) {
  if (port_) port_->send_byte(send_char);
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
