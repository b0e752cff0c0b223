// The frames TARN sends to the drive's flash monitor, in the drive link's
// envelope: STX, address character, order, payload, ETX, XOR checksum.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace flashprog {

inline constexpr uint8_t STX = 0x02, ETX = 0x03, ACK = 0x06, NAK = 0x15;
inline constexpr int kBlocSize = 128;
using Bloc = std::array<uint8_t, kBlocSize>;

// 0x30 + (axis AND 0x0F): axes 10 to 15 give ':' to '?'.
uint8_t address_character(int axe_add);
// One nibble as an upper-case hex digit.
uint8_t hex_digit(unsigned nibble);
// XOR of every byte given (STX through ETX).
uint8_t xor_checksum(std::span<const uint8_t> bytes);

// send_order: STX, address, orderh, orderl, ETX, checksum.
std::array<uint8_t, 6> order_frame(int axe_add, uint8_t orderh, uint8_t orderl);
// send_orderdata: STX, address, order, four hex digits of add_bloc, ETX, checksum.
std::array<uint8_t, 9> orderdata_frame(int axe_add, uint8_t order, uint16_t add_bloc);
// send_bloc: STX, address, 'F', four hex digits of bloc_add, 256 hex digits, ETX, checksum.
inline constexpr int kBlocFrameSize = 265;
std::array<uint8_t, kBlocFrameSize> bloc_frame(int axe_add, uint16_t bloc_add, const Bloc& mem_bloc);

// The raw monitor request, without envelope.
inline constexpr std::array<uint8_t, 2> kMonitorRequest = {'M', 'R'};

}  // namespace flashprog
