// The frames on the drive line: STX, address character, order letters,
// payload, ETX and the XOR of everything from STX to ETX. The builders only
// lay the bytes out in the frame buffer; DriveLink queues them.
#pragma once

#include <cstdint>
#include <span>

namespace configurator {

inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
inline constexpr int kOutstrSize = 80;       // the frame buffer `outstr`
inline constexpr int kShortOrderLength = 6;  // STX addr orderh orderl ETX xor
inline constexpr int kDataOrderLength = 10;  // STX addr order param hhhh ETX xor
inline constexpr int kAnswerSpan = 8;        // an answer's STX lies 8 bytes before its ETX
// A special order's text with STX, ETX and the checksum must fit the buffer.
inline constexpr int kSpecialTextMax = kOutstrSize - 3;

using Outstr = std::span<uint8_t, kOutstrSize>;

// 0x30 + (axis AND 0x0F): axes 10..15 are ':' .. '?'.
uint8_t address_character(int axis);
// 0x30 + parameter number, modulo 256: 16 is '@', 207 is 0xFF.
uint8_t parameter_character(int param);
// Four upper-case hex digits, high nibble first, of the low 16 bits of `value`.
void put_hex_digits(uint8_t* at, int value);
// XOR of the `n` bytes from STX through ETX.
uint8_t xor_checksum(const uint8_t* frame, int n);

// Each returns the frame's length.
int lay_out_order(Outstr outstr, int axe_add, int orderh, int orderl);
int lay_out_order_data(Outstr outstr, int axe_add, int order, int adresse, int param);
// Only the first kSpecialTextMax characters of `s` fit the frame.
int lay_out_special_order(Outstr outstr, const char* s);

}  // namespace configurator
