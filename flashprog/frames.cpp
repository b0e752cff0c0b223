#include "flashprog/frames.h"

namespace flashprog {

uint8_t address_character(int axe_add) { return static_cast<uint8_t>(0x30 + (axe_add & 0x0F)); }

uint8_t hex_digit(unsigned nibble) {
  unsigned c = 0x30 + (nibble & 0x0F);
  if (c > '9') c += 7;
  return static_cast<uint8_t>(c);
}

uint8_t xor_checksum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum ^= b;
  return sum;
}

std::array<uint8_t, 6> order_frame(int axe_add, uint8_t orderh, uint8_t orderl) {
  std::array<uint8_t, 6> f{STX, address_character(axe_add), orderh, orderl, ETX, 0};
  f[5] = xor_checksum(std::span(f).first(5));
  return f;
}

std::array<uint8_t, 9> orderdata_frame(int axe_add, uint8_t order, uint16_t add_bloc) {
  std::array<uint8_t, 9> f{STX, address_character(axe_add), order};
  for (int i = 0; i < 4; ++i) f[3 + i] = hex_digit(add_bloc >> (12 - 4 * i));
  f[7] = ETX;
  f[8] = xor_checksum(std::span(f).first(8));
  return f;
}

std::array<uint8_t, kBlocFrameSize> bloc_frame(int axe_add, uint16_t bloc_add, const Bloc& mem_bloc) {
  std::array<uint8_t, kBlocFrameSize> f{STX, address_character(axe_add), 'F'};
  f[3] = hex_digit(bloc_add >> 12);
  f[4] = hex_digit(bloc_add >> 8);
  f[5] = hex_digit(bloc_add >> 4);
  f[6] = hex_digit(bloc_add);
  for (int i = 0; i < kBlocSize; ++i) {
    f[7 + 2 * i] = hex_digit(mem_bloc[i] >> 4);
    f[8 + 2 * i] = hex_digit(mem_bloc[i]);
  }
  f[263] = ETX;
  f[264] = xor_checksum(std::span(f).first(264));
  return f;
}

}  // namespace flashprog
