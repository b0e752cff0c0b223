#include "configurator/serial/circ_buf.h"

#include <algorithm>
#include <cstring>

namespace configurator {

CircBuffer::CircBuffer(uint16_t length)
    : storage_(new uint8_t[length]()),
      buf_adrs_(storage_.get()),
      buf_end_(storage_.get() + length - 1),
      buf_length_(length),
      head_ptr_(buf_adrs_),
      tail_ptr_(buf_adrs_) {}

int16_t CircBuffer::puts_circ_buffer(const uint8_t* data, uint16_t n) {
  if (n > buf_length_ - char_count_.load()) return 0;

  // The bytes go in before they are counted, so the transmit side never
  // takes one that is still being copied. Only this side moves head_ptr; the
  // tail may move on meanwhile, which only frees more room.
  uint8_t* head = head_ptr_.load();
  if (n > 0) {
    if (head < tail_ptr_.load()) {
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
    head_ptr_.store(head);
  }

  {
    std::lock_guard<std::mutex> hold(lock_);
    char_count_.store(static_cast<uint16_t>(char_count_.load() + n));
  }
  return static_cast<int16_t>(n);
}

int16_t CircBuffer::gets_circ_buffer(uint8_t* data, uint16_t n) {
  if (char_count_.load() == 0) return 0;

  std::lock_guard<std::mutex> hold(lock_);
  uint16_t count = char_count_.load();
  uint16_t m = std::min(n, count);
  uint8_t* tail = tail_ptr_.load();
  std::size_t first = std::min<std::size_t>(m, static_cast<std::size_t>(buf_end_ + 1 - tail));
  std::memcpy(data, tail, first);
  if (first < m) {
    std::memcpy(data + first, buf_adrs_, m - first);
    tail = buf_adrs_ + (m - first);
  } else {
    tail += first;
    if (tail > buf_end_) tail = buf_adrs_;
  }
  tail_ptr_.store(tail);
  char_count_.store(static_cast<uint16_t>(count - m));
  overflow_flag_.store(0);
  return static_cast<int16_t>(m);
}

void CircBuffer::reset_circ_buffer() {
  std::lock_guard<std::mutex> hold(lock_);
  head_ptr_.store(buf_adrs_);
  tail_ptr_.store(buf_adrs_);
  char_count_.store(0);
  overflow_flag_.store(0);
}

std::optional<uint8_t> CircBuffer::take_byte() {
  if (char_count_.load() == 0) return std::nullopt;
  // Only this side moves the tail, so the byte and the pointer need no lock;
  // the count and the flag do.
  uint8_t* tail = tail_ptr_.load();
  uint8_t c = *tail;
  tail_ptr_.store(next(tail));
  {
    std::lock_guard<std::mutex> hold(lock_);
    char_count_.store(static_cast<uint16_t>(char_count_.load() - 1));
    overflow_flag_.store(0);
  }
  return c;
}

bool CircBuffer::store_received(uint8_t c) {
  std::lock_guard<std::mutex> hold(lock_);
  uint16_t count = char_count_.load();
  if (count >= buf_length_) {
    overflow_flag_.store(1);
    return false;
  }
  uint8_t* head = head_ptr_.load();
  *head = c;
  head_ptr_.store(next(head));
  char_count_.store(static_cast<uint16_t>(count + 1));
  return true;
}

std::optional<uint8_t> CircBuffer::fetch_for_transmit() {
  std::lock_guard<std::mutex> hold(lock_);
  uint16_t count = char_count_.load();
  if (count == 0) return std::nullopt;
  uint8_t* tail = tail_ptr_.load();
  uint8_t c = *tail;
  tail_ptr_.store(next(tail));
  char_count_.store(static_cast<uint16_t>(count - 1));
  return c;
}

}  // namespace configurator
