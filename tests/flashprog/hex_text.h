// Intel HEX records written out for fixtures, with their checksums.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarntest {

// The count field is one byte, so data may hold at most 255 bytes.
inline std::string record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                         static_cast<uint8_t>(address), type};
  b.insert(b.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string s = ":";
  char hex[3];
  for (uint8_t x : b) {
    sum += x;
    std::snprintf(hex, sizeof hex, "%02X", x);
    s += hex;
  }
  // Makes all bytes of the record sum to 0 modulo 256: a sum of 0x07 gives F9. The outer mask
  // turns 0x100 into 00 when the low byte of the sum is zero.
  std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return s + hex;
}

// `n` bytes counting up from `first`.
inline std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

inline std::string data(uint16_t address, const std::vector<uint8_t>& bytes) { return record(address, 0x00, bytes) + "\r\n"; }
// Sets address bits 16 to 31 for the data records after it: upper_word(1) puts offset 0 at
// 0x10000.
inline std::string upper_word(uint16_t word) {
  return record(0, 0x04, {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)}) + "\r\n";
}
// The segment counts 16-byte units, high byte first like the upper word.
inline std::string segment(uint16_t seg) {
  return record(0, 0x02, {static_cast<uint8_t>(seg >> 8), static_cast<uint8_t>(seg)}) + "\r\n";
}
inline const std::string kEnd = ":00000001FF\r\n";

}  // namespace tarntest
