/*
 * Checks length, framing, checksum and block number in turn, then decodes the data digits; the
 * first failure ends it with nullopt.
 */
#include "flashprog/bloc_reply.h"

#include "flashprog/hex_record.h"

namespace flashprog {

namespace {
// Offsets from the STX: 128 data bytes put the ETX at 7 + 256 = 263 and the checksum at 264.
constexpr size_t kNumberAt = 3, kDataAt = 7, kEtxAt = kDataAt + 2 * kBlocSize, kChecksumAt = kEtxAt + 1;

std::optional<unsigned> hex_field(std::span<const uint8_t> s, size_t at, size_t digits) {
  unsigned v = 0;
  for (size_t i = 0; i < digits; ++i) {
    auto d = hex_value(static_cast<char>(s[at + i]));
    if (!d) return std::nullopt;
    v = v * 16 + *d;
  }
  return v;
}
}  // namespace

std::optional<Bloc> verified_bloc_reply(std::span<const uint8_t> reply, uint16_t block) {
  if (reply.size() < static_cast<size_t>(kBlocReplySize)) return std::nullopt;
  if (reply[0] != STX || reply[kEtxAt] != ETX) return std::nullopt;
  if (xor_checksum(reply.first(kChecksumAt)) != reply[kChecksumAt]) return std::nullopt;
  // An empty optional never equals a number, so a bad digit is refused here too.
  if (hex_field(reply, kNumberAt, 4) != block) return std::nullopt;
  Bloc b{};
  for (size_t i = 0; i < kBlocSize; ++i) {
    auto v = hex_field(reply, kDataAt + 2 * i, 2);
    if (!v) return std::nullopt;
    b[i] = static_cast<uint8_t>(*v);
  }
  return b;
}

}  // namespace flashprog
