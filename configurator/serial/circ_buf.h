// A circular byte queue between the main loop and a serial line's receive or
// transmit side. Nothing stored is ever overwritten: a block write that does
// not fit is refused whole, and a byte received into a full buffer is dropped
// and flagged.
//
// Each pointer has one writer; the count and the overflow flag are changed by
// both sides. The line side runs inside the main loop's waits, so the two
// never meet in the middle of an operation; the sections where the PC held
// the interrupt off are marked with InterruptsOff: around the count in a
// block write and in a single-byte read, for the whole of a block read and
// of a reset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace configurator {

class CircBuffer {
 public:
  explicit CircBuffer(uint16_t length);
  CircBuffer(const CircBuffer&) = delete;
  CircBuffer& operator=(const CircBuffer&) = delete;

  // Main side.
  // Appends all n bytes and returns n, or stores nothing and returns 0.
  int16_t puts_circ_buffer(const uint8_t* data, uint16_t n);
  // Moves up to n of the oldest bytes to data; returns how many.
  int16_t gets_circ_buffer(uint8_t* data, uint16_t n);
  // Empties the buffer and clears the overflow flag.
  void reset_circ_buffer();
  int16_t check_circ_buffer_fill() const { return static_cast<int16_t>(char_count_); }
  int16_t check_circ_buffer_over() const { return overflow_flag_; }
  // Takes the oldest byte (the single-byte read of getc_com).
  std::optional<uint8_t> take_byte();

  // Line side, one byte per call.
  // Receive: stores c, or drops it and sets the overflow flag when full.
  bool store_received(uint8_t c);
  // Transmit: the next byte to send, nothing when empty.
  std::optional<uint8_t> fetch_for_transmit();

  // The record's fields, for inspection.
  const uint8_t* buf_adrs() const { return buf_adrs_; }
  const uint8_t* buf_end() const { return buf_end_; }
  uint16_t buf_length() const { return buf_length_; }
  const uint8_t* head_ptr() const { return head_ptr_; }
  const uint8_t* tail_ptr() const { return tail_ptr_; }
  uint16_t char_count() const { return char_count_; }
  uint8_t overflow_flag() const { return overflow_flag_; }

 private:
  uint8_t* next(uint8_t* p) const { return p == buf_end_ ? buf_adrs_ : p + 1; }

  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* const buf_adrs_;
  uint8_t* const buf_end_;
  const uint16_t buf_length_;
  uint8_t* head_ptr_;
  uint8_t* tail_ptr_;
  uint16_t char_count_ = 0;
  uint8_t overflow_flag_ = 0;
};

// The block operations in their traditional form, the buffer last.
inline int16_t puts_circ_buffer(const uint8_t* data, uint16_t n, CircBuffer* cb) {
  return cb->puts_circ_buffer(data, n);
}
inline int16_t gets_circ_buffer(uint8_t* data, uint16_t n, CircBuffer* cb) {
  return cb->gets_circ_buffer(data, n);
}
inline void reset_circ_buffer(CircBuffer* cb) { cb->reset_circ_buffer(); }
inline int16_t check_circ_buffer_fill(const CircBuffer* cb) { return cb->check_circ_buffer_fill(); }
inline int16_t check_circ_buffer_over(const CircBuffer* cb) { return cb->check_circ_buffer_over(); }

}  // namespace configurator
