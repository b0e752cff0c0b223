// The envelope of every frame on the drive line, for both programs: STX, the
// body (address character, order letters, payload), ETX, and the XOR of all
// bytes from STX through ETX; and the codings used inside the body. The
// orders and replies themselves belong to each program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace frames {

inline constexpr uint8_t STX = 0x02, ETX = 0x03;
// The flash monitor's one-byte answers.
inline constexpr uint8_t ACK = 0x06, NAK = 0x15;
// STX in front of the body, ETX and the checksum behind it.
inline constexpr size_t kEnvelopeBytes = 3;

// 0x30 + (axis AND 0x0F): axes 10 to 15 are ':' to '?', higher ones wrap.
uint8_t address_character(int axis);
// 0x30 + parameter number, modulo 256: 16 is '@', 207 is 0xFF.
uint8_t parameter_character(int param);
// One nibble (the low four bits) as an upper-case hex digit.
uint8_t hex_digit(unsigned nibble);
// XOR of every byte given: a frame's checksum over STX through ETX.
uint8_t xor_checksum(std::span<const uint8_t> bytes);

// Lays a frame out from the first byte of a buffer. The caller's buffer has
// room for the whole frame: the builders of each program know its length.
class FrameBuilder {
 public:
  // Writes the STX.
  explicit FrameBuilder(std::span<uint8_t> buffer);

  FrameBuilder& byte(uint8_t b);
  FrameBuilder& bytes(std::span<const uint8_t> text);
  FrameBuilder& address(int axis) { return byte(address_character(axis)); }
  // The low 16 bits as four hex digits, high nibble first (-1 is FFFF).
  FrameBuilder& hex16(int value);
  // A byte as two hex digits, high nibble first.
  FrameBuilder& hex8(uint8_t value);

  // Writes ETX and the checksum; returns the frame's length.
  size_t finish();

 private:
  std::span<uint8_t> buffer_;
  size_t length_ = 0;
};

}  // namespace frames
