// The frames a drive must see, written out here on their own rather than with
// the program's frame builders, so that a builder's mistake cannot hide in
// the expectation too.
#pragma once

#include <cstdio>
#include <string>

namespace configurator::expected {

inline std::string frame(const std::string& body) {
  std::string f = "\x02" + body + "\x03";
  char x = 0;
  for (char c : f) x ^= c;
  return f + x;
}
inline std::string hex4(int v) {
  char b[5];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return b;
}
inline std::string pchar(int p) { return std::string(1, static_cast<char>(0x30 + p)); }
inline std::string short_order(int axis, const std::string& letters) { return frame(pchar(axis) + letters); }
inline std::string data(int axis, char letter, int p, int v) { return frame(pchar(axis) + letter + pchar(p) + hex4(v)); }

}  // namespace configurator::expected
