// The serial link to the drive's flash monitor: every received byte goes into
// a 512-byte ring, an ETX raises new_tel, and bytes go out through an output
// queue that the line's transmitter drains at the line rate, a frame at a
// time. The line
// is serviced in the program's waits, on its thread: the receive side (the
// PC's interrupt handler, com1_int) runs only there, between two statements
// of the reader, so the ring's words need no lock.
//
// Ring rules: empty when in_pointer == out_pointer; the receiving side
// advances in_pointer and stores there, the reader takes element
// out_pointer + 1. The receiving side alone writes in_pointer and sets
// new_tel; the reader alone writes out_pointer and clears new_tel. A 512th
// unread byte makes the ring look empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "flashprog/errors.h"
#include "flashprog/frames.h"
#include "platform/host.h"

namespace flashprog {

class MonitorLink : private platform::TransmitSource {
 public:
  static constexpr uint16_t kRingSize = 512;
  // Room for the longest frame, a block frame: every frame is queued whole,
  // and the transmitter hands it on whole where it can.
  static constexpr uint16_t kOutSize = kBlocFrameSize;

  explicit MonitorLink(platform::Host& host) : host_(host) {}
  ~MonitorLink() override { close(); }
  MonitorLink(const MonitorLink&) = delete;
  MonitorLink& operator=(const MonitorLink&) = delete;

  // (Re)opens the line at `path` and `baudrate`, 8N1: the old line is let
  // go, the ring emptied, the new one started. "" on success, else why not.
  std::string inicom(const std::string& path, uint32_t baudrate);
  // Lets the line go: nothing more is received or sent.
  void close();
  bool is_open() const { return port_ != nullptr; }
  // The device went away while open (adapter pulled, other end hung up);
  // nothing more comes in or goes out until the next inicom.
  bool lost() const { return port_ && port_->lost(); }
  std::string lost_reason() const { return port_ ? port_->lost_reason() : std::string(); }
  // Open and not lost.
  bool usable() const { return port_ && !port_->lost(); }

  // The receive side: one received byte.
  void com1_int(uint8_t newcar);

  // Reader side.
  uint8_t get_car(int readonly);
  void leer_int_puffer();
  // Unread bytes: (in_pointer - out_pointer) modulo 512.
  int unread() const { return (in_pointer_ + kRingSize - out_pointer_) % kRingSize; }
  bool byte_waiting() const { return unread() != 0; }
  // The i-th unread byte (0 = the next), without taking it; 0 past the unread ones.
  uint8_t look_at(int i) const;
  bool new_tel() const { return new_tel_ != 0; }
  void clear_new_tel() { new_tel_ = 0; }
  uint16_t in_pointer() const { return in_pointer_; }
  uint16_t out_pointer() const { return out_pointer_; }

  // Puts the bytes on the line, one after the other, as the PC's send did
  // for each: returns once the transmitter has taken the last of them, the
  // line serviced meanwhile and keys left waiting. Without a usable line
  // they go nowhere.
  void send(std::span<const uint8_t> bytes);

  // A waiting key's ASCII code (0 for an extended key), or 0 when none waits.
  uint8_t get_key();
  // Sleeps until a byte is waiting, a key is pressed or the line is lost; a
  // key sets error_flag = USERBREAK unless a byte came too, and is always
  // taken; a lost line without a byte sets LINELOST.
  int wait_receive(int& error_flag);

 private:
  // The output queue as the transmitter sees it: one frame at most.
  size_t waiting() const override { return out_count_; }
  uint8_t take() override;
  size_t frame_length(size_t from) const override { return from == 0 && framed_ ? out_count_ : 0; }

  platform::Host& host_;
  std::unique_ptr<platform::SerialPort> port_;
  std::array<uint8_t, kRingSize + 2> In_Buff{};
  uint16_t in_pointer_ = 0;
  uint16_t out_pointer_ = 0;
  uint16_t new_tel_ = 0;
  std::array<uint8_t, kOutSize> out_queue_{};
  uint16_t out_first_ = 0;  // the oldest byte queued
  uint16_t out_count_ = 0;
  bool framed_ = false;  // the queue holds what one send() was given
};

}  // namespace flashprog
