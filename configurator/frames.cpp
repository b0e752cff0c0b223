#include "configurator/frames.h"

#include <cstring>

namespace configurator {

uint8_t address_character(int axis) { return static_cast<uint8_t>(0x30 + (axis & 0x0F)); }

uint8_t parameter_character(int param) { return static_cast<uint8_t>(0x30 + param); }

void put_hex_digits(uint8_t* at, int value) {
  for (int shift = 12, i = 0; shift >= 0; shift -= 4, ++i) {
    int digit = ((value >> shift) & 0x0F) + 0x30;
    if (digit > '9') digit += 7;
    at[i] = static_cast<uint8_t>(digit);
  }
}

uint8_t xor_checksum(const uint8_t* frame, int n) {
  uint8_t x = 0;
  for (int i = 0; i < n; ++i) x ^= frame[i];
  return x;
}

int lay_out_order(Outstr outstr, int axe_add, int orderh, int orderl) {
  outstr[0] = STX;
  outstr[1] = address_character(axe_add);
  outstr[2] = static_cast<uint8_t>(orderh);
  outstr[3] = static_cast<uint8_t>(orderl);
  outstr[4] = ETX;
  outstr[5] = xor_checksum(outstr.data(), 5);
  return kShortOrderLength;
}

int lay_out_order_data(Outstr outstr, int axe_add, int order, int adresse, int param) {
  outstr[0] = STX;
  outstr[1] = address_character(axe_add);
  outstr[2] = static_cast<uint8_t>(order);
  outstr[3] = parameter_character(adresse);
  put_hex_digits(&outstr[4], param);
  outstr[8] = ETX;
  outstr[9] = xor_checksum(outstr.data(), 9);
  return kDataOrderLength;
}

int lay_out_special_order(Outstr outstr, const char* s) {
  const int n = static_cast<int>(strnlen(s, kSpecialTextMax));
  outstr[0] = STX;
  std::memcpy(&outstr[1], s, static_cast<size_t>(n));
  outstr[n + 1] = ETX;
  outstr[n + 2] = xor_checksum(outstr.data(), n + 2);
  return n + 3;
}

}  // namespace configurator
