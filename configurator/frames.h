// The configurator's orders and the answer it accepts, in the drive link's
// envelope (frames/). The builders only lay the bytes out in the frame
// buffer; DriveLink queues them.
#pragma once

#include <cstdint>
#include <span>

#include "frames/frame_envelope.h"

namespace configurator {

using frames::address_character;
using frames::ETX;
using frames::parameter_character;
using frames::STX;
using frames::xor_checksum;

inline constexpr int kOutstrSize = 80;       // the frame buffer `outstr`
inline constexpr int kShortOrderLength = 6;  // STX addr orderh orderl ETX xor
inline constexpr int kDataOrderLength = 10;  // STX addr order param hhhh ETX xor
inline constexpr int kAnswerSpan = 8;        // an answer's STX lies 8 bytes before its ETX
// A special order's text with STX, ETX and the checksum must fit the buffer.
inline constexpr int kSpecialTextMax = kOutstrSize - static_cast<int>(frames::kEnvelopeBytes);

using Outstr = std::span<uint8_t, kOutstrSize>;

// Each returns the frame's length. Order letters are sent as their low bytes.
int lay_out_order(Outstr outstr, int axe_add, int orderh, int orderl);
int lay_out_order_data(Outstr outstr, int axe_add, int order, int adresse, int param);
// Only the first kSpecialTextMax characters of `s` fit the frame.
int lay_out_special_order(Outstr outstr, const char* s);

}  // namespace configurator
