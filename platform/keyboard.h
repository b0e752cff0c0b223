// The PC keyboard as the programs see it: a queue of 16-bit keys, scan code
// in the high byte and ASCII code in the low byte (0 for extended keys).
#pragma once

#include <cstdint>

#include "platform/key_codes.h"

namespace platform {

// bioskey(0) value of a key code: 256 + scan -> scan << 8, ASCII -> its own low byte
// (with the PC's scan code where the program could look at it).
uint16_t bios_value_of_code(int code);
// Key code of a bioskey(0) value: the ASCII code, or 256 + scan code when it is 0.
inline int code_of_bios_value(uint16_t v) { return (v & 0xFF) ? (v & 0xFF) : 256 + (v >> 8); }

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // bioskey(1): 0 when no key waits, else the waiting key (-1 when its value is 0). The key stays.
  virtual int peek() = 0;
  // bioskey(0): takes the oldest key, sleeping until one comes.
  virtual uint16_t read() = 0;
};

// getkey: one key with bioskey(0), as a key code.
inline int getkey(Keyboard& kb) { return code_of_bios_value(kb.read()); }

}  // namespace platform
