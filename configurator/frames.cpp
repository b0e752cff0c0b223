/*
 * Lays out three kinds of order in the caller's buffer through FrameBuilder, whose finish() gives
 * the length returned.
 */
#include "configurator/frames.h"

#include <cstring>

namespace configurator {

int lay_out_order(Outstr outstr, int axe_add, int orderh, int orderl) {
  return static_cast<int>(frames::FrameBuilder(outstr)
                              .address(axe_add)
                              .byte(static_cast<uint8_t>(orderh))
                              .byte(static_cast<uint8_t>(orderl))
                              .finish());
}

// `adresse` selects the parameter and goes out as one character; `param` is its value, sent as
// four hex digits.
int lay_out_order_data(Outstr outstr, int axe_add, int order, int adresse, int param) {
  return static_cast<int>(frames::FrameBuilder(outstr)
                              .address(axe_add)
                              .byte(static_cast<uint8_t>(order))
                              .byte(parameter_character(adresse))
                              .hex16(param)
                              .finish());
}

// No address is added here. strnlen stops at the limit, so longer text is cut.
int lay_out_special_order(Outstr outstr, const char* s) {
  const size_t n = strnlen(s, kSpecialTextMax);
  return static_cast<int>(
      frames::FrameBuilder(outstr).bytes({reinterpret_cast<const uint8_t*>(s), n}).finish());
}

}  // namespace configurator
