// The monitor's reply to a read order, checked before the compare believes
// it: STX, two bytes, the block number in four hex digits, the 128 bytes in
// 256 hex digits, ETX, and the XOR checksum of STX through ETX.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "flashprog/frames.h"

namespace flashprog {

inline constexpr int kBlocReplySize = 1 + 2 + 4 + 2 * kBlocSize + 1 + 1;

// The block's bytes when `reply` begins with a whole reply for `block`: the
// layout above, every digit a hex digit, the checksum right. A reply for
// another block, a cut one or one with a bit flipped gives nullopt. The two
// bytes after the STX are not judged.
std::optional<Bloc> verified_bloc_reply(std::span<const uint8_t> reply, uint16_t block);

}  // namespace flashprog
