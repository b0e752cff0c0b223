// The frames TARN sends to the drive's flash monitor, in the drive link's
// envelope (frames/): its orders, the block frame and the raw monitor request.
#pragma once

#include <array>
#include <cstdint>

#include "frames/frame_envelope.h"

namespace flashprog {

using frames::ACK;
using frames::address_character;
using frames::ETX;
using frames::hex_digit;
using frames::NAK;
using frames::STX;
using frames::xor_checksum;

inline constexpr int kBlocSize = 128;
using Bloc = std::array<uint8_t, kBlocSize>;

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
