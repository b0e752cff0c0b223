#include "configurator/serial/circ_buf.h"

#include <algorithm>
#include <cstring>

#include "configurator/serial/interrupts_off.h"

namespace configurator {

CircBuffer::CircBuffer(uint16_t length)
    : storage_(new uint8_t[length]()),
      buf_adrs_(storage_.get()),
      buf_end_(storage_.get() + length - 1),
      buf_length_(length),
      head_ptr_(buf_adrs_),
      tail_ptr_(buf_adrs_) {}

int16_t CircBuffer::puts_circ_buffer(const uint8_t* data, uint16_t n) {
  if (n > buf_length_ - char_count_) return 0;

  // The bytes go in before they are counted, so the transmit side never
  // takes one that is still being copied.
  uint8_t* head = head_ptr_;
  if (n > 0) {
    if (head < tail_ptr_) {
      std::memcpy(head, data, n);
      head += n;
    } else {
      std::size_t room = static_cast<std::size_t>(buf_end_ + 1 - head);
      if (n <= room) {
        std::memcpy(head, data, n);
        head += n;
        if (head > buf_end_) head = buf_adrs_;
      } else {
        std::memcpy(head, data, room);
        std::memcpy(buf_adrs_, data + room, n - room);
        head = buf_adrs_ + (n - room);
      }
    }
    head_ptr_ = head;
  }

  {
    InterruptsOff hold;
    char_count_ = static_cast<uint16_t>(char_count_ + n);
  }
  return static_cast<int16_t>(n);
}

int16_t CircBuffer::gets_circ_buffer(uint8_t* data, uint16_t n) {
  if (char_count_ == 0) return 0;

  InterruptsOff hold;
  uint16_t m = std::min(n, char_count_);
  uint8_t* tail = tail_ptr_;
  std::size_t first = std::min<std::size_t>(m, static_cast<std::size_t>(buf_end_ + 1 - tail));
  std::memcpy(data, tail, first);
  if (first < m) {
    std::memcpy(data + first, buf_adrs_, m - first);
    tail = buf_adrs_ + (m - first);
  } else {
    tail += first;
    if (tail > buf_end_) tail = buf_adrs_;
  }
  tail_ptr_ = tail;
  char_count_ = static_cast<uint16_t>(char_count_ - m);
  overflow_flag_ = 0;
  return static_cast<int16_t>(m);
}

void CircBuffer::reset_circ_buffer() {
  InterruptsOff hold;
  head_ptr_ = buf_adrs_;
  tail_ptr_ = buf_adrs_;
  char_count_ = 0;
  overflow_flag_ = 0;
}

std::optional<uint8_t> CircBuffer::take_byte() {
  if (char_count_ == 0) return std::nullopt;
  // Only this side moves the tail: the byte and the pointer were taken with
  // the interrupt running; the count and the flag were not.
  uint8_t c = *tail_ptr_;
  tail_ptr_ = next(tail_ptr_);
  {
    InterruptsOff hold;
    char_count_ = static_cast<uint16_t>(char_count_ - 1);
    overflow_flag_ = 0;
  }
  return c;
}

// The receive interrupt's store.
bool CircBuffer::store_received(uint8_t c) {
  if (char_count_ >= buf_length_) {
    overflow_flag_ = 1;
    return false;
  }
  *head_ptr_ = c;
  head_ptr_ = next(head_ptr_);
  ++char_count_;
  return true;
}

// The transmit interrupt's fetch.
std::optional<uint8_t> CircBuffer::fetch_for_transmit() {
  if (char_count_ == 0) return std::nullopt;
  uint8_t c = *tail_ptr_;
  tail_ptr_ = next(tail_ptr_);
  --char_count_;
  return c;
}

}  // namespace configurator
