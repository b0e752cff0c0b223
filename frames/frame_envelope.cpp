/*
 * Codes values as frame characters and lays a frame out in the caller's buffer. The constructor
 * puts the STX, the chained calls append the body, and finish() must come last, once, because it
 * closes the frame.
 */
#include "frames/frame_envelope.h"

namespace frames {

uint8_t address_character(int axis) { return static_cast<uint8_t>(0x30 + (axis & 0x0F)); }

uint8_t parameter_character(int param) { return static_cast<uint8_t>(0x30 + param); }

uint8_t hex_digit(unsigned nibble) {
  unsigned c = 0x30 + (nibble & 0x0F);
  // Skips the seven characters between '9' and 'A': nibble 10 gives 0x3A + 7 = 0x41.
  if (c > '9') c += 7;
  return static_cast<uint8_t>(c);
}

uint8_t xor_checksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum ^= b;
  return sum;
}

FrameBuilder::FrameBuilder(std::span<uint8_t> buffer) : buffer_(buffer) { byte(STX); }

FrameBuilder& FrameBuilder::byte(uint8_t b) {
  buffer_[length_++] = b;
  return *this;
}

FrameBuilder& FrameBuilder::bytes(std::span<const uint8_t> text) {
  for (uint8_t b : text) byte(b);
  return *this;
}

FrameBuilder& FrameBuilder::hex16(int value) {
  const auto v = static_cast<unsigned>(value);
  for (int shift = 12; shift >= 0; shift -= 4) byte(hex_digit(v >> shift));
  return *this;
}

FrameBuilder& FrameBuilder::hex8(uint8_t value) { return byte(hex_digit(value >> 4u)).byte(hex_digit(value)); }

size_t FrameBuilder::finish() {
  byte(ETX);
  // Taken after the ETX and before its own byte: 02 31 03 gives 30, length 4.
  const uint8_t sum = xor_checksum(buffer_.first(length_));
  return byte(sum).length_;
}

}  // namespace frames
