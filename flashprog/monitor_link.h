// The serial link to the drive's flash monitor: every received byte goes into
// a 512-byte ring on the line's own thread, an ETX raises new_tel, and bytes
// go out one at a time at the line rate.
//
// Ring rules: empty when in_pointer == out_pointer; the receiving side
// advances in_pointer and stores there, the reader takes element
// out_pointer + 1. The receiving side alone writes in_pointer and sets
// new_tel; the reader alone writes out_pointer and clears new_tel. A 512th
// unread byte makes the ring look empty.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "flashprog/errors.h"
#include "platform/host.h"

namespace flashprog {

class MonitorLink {
 public:
  static constexpr uint16_t kRingSize = 512;

  explicit MonitorLink(platform::Host& host) : host_(host) {}
  ~MonitorLink() { close(); }
  MonitorLink(const MonitorLink&) = delete;
  MonitorLink& operator=(const MonitorLink&) = delete;

  // (Re)opens the line at `path` and `baudrate`, 8N1: the old receive path is
  // stopped, the ring emptied, the new one started. "" on success, else why not.
  std::string inicom(const std::string& path, uint32_t baudrate);
  // Stops the receive path and lets the line go.
  void close();
  bool is_open() const { return port_ != nullptr; }
  // The device went away while open (adapter pulled, other end hung up);
  // nothing more comes in or goes out until the next inicom.
  bool lost() const { return port_ && port_->lost(); }
  std::string lost_reason() const { return port_ ? port_->lost_reason() : std::string(); }
  // Open and not lost.
  bool usable() const { return port_ && !port_->lost(); }

  // The receive side: one received byte (the line's thread).
  void com1_int(uint8_t newcar);

  // Reader side.
  uint8_t get_car(int readonly);
  void leer_int_puffer();
  // Unread bytes: (in_pointer - out_pointer) modulo 512.
  int unread() const;
  bool byte_waiting() const { return unread() != 0; }
  // The i-th unread byte (0 = the next), without taking it; 0 past the unread ones.
  uint8_t look_at(int i) const;
  bool new_tel() const { return new_tel_.load(std::memory_order_acquire) != 0; }
  void clear_new_tel() { new_tel_.store(0, std::memory_order_relaxed); }
  uint16_t in_pointer() const { return in_pointer_.load(std::memory_order_acquire); }
  uint16_t out_pointer() const { return out_pointer_.load(std::memory_order_relaxed); }

  // Puts one byte on the line, sleeping while the transmitter is busy. Without
  // an open line the byte goes nowhere.
  void send(uint8_t send_char);

  // A waiting key's ASCII code (0 for an extended key), or 0 when none waits.
  uint8_t get_key();
  // Sleeps until a byte is waiting, a key is pressed or the line is lost; a
  // key sets error_flag = USERBREAK unless a byte came too, and is always
  // taken; a lost line without a byte sets LINELOST.
  int wait_receive(int& error_flag);

 private:
  platform::Host& host_;
  std::unique_ptr<platform::SerialPort> port_;
  std::array<std::atomic<uint8_t>, kRingSize + 2> In_Buff{};
  std::atomic<uint16_t> in_pointer_{0};
  std::atomic<uint16_t> out_pointer_{0};
  std::atomic<uint16_t> new_tel_{0};
};

}  // namespace flashprog
