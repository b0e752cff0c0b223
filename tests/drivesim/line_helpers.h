// Byte strings for the drive tests, built here and not with the drive's own
// frame code, so that both cannot share one mistake.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace drivesim_test {

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// STX, body, ETX and the XOR of all three.
inline std::string frame(std::string_view body) {
  std::string s(1, '\x02');
  s.append(body);
  s.push_back('\x03');
  uint8_t x = 0;
  for (char c : s) x ^= static_cast<uint8_t>(c);
  s.push_back(static_cast<char>(x));
  return s;
}

inline std::string hex_bytes(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    auto b = static_cast<uint8_t>(c);
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// What a receiver at another speed than the sender's makes of bytes: none
// is a control byte or ASCII, so none can pass for a frame, an ACK or a NAK.
inline bool only_garbage(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) < 0x80) return false;
  return true;
}

// 0x30 + n, the parameter character.
inline char pc(int n) { return static_cast<char>(0x30 + n); }

inline std::string hex4(uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
}

}  // namespace drivesim_test
