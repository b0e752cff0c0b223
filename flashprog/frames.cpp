/*
 * Builds the drive link's frames: one FrameBuilder writes address, content and closing bytes in
 * order into an array sized for exactly that frame.
 */
#include "flashprog/frames.h"

namespace flashprog {

std::array<uint8_t, 6> order_frame(int axe_add, uint8_t orderh, uint8_t orderl) {
  std::array<uint8_t, 6> f{};
  frames::FrameBuilder(f).address(axe_add).byte(orderh).byte(orderl).finish();
  return f;
}

std::array<uint8_t, 9> orderdata_frame(int axe_add, uint8_t order, uint16_t add_bloc) {
  std::array<uint8_t, 9> f{};
  frames::FrameBuilder(f).address(axe_add).byte(order).hex16(add_bloc).finish();
  return f;
}

// STX, address and 'F' make 3, the digits 4 + 256, ETX and checksum 2: 265 bytes.
std::array<uint8_t, kBlocFrameSize> bloc_frame(int axe_add, uint16_t bloc_add, const Bloc& mem_bloc) {
  std::array<uint8_t, kBlocFrameSize> f{};
  frames::FrameBuilder b(f);
  b.address(axe_add).byte('F').hex16(bloc_add);
  for (uint8_t byte : mem_bloc) b.hex8(byte);
  b.finish();
  return f;
}

}  // namespace flashprog
