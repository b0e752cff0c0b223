// The settings and texts of TARN that its console, its orders and its
// transfer all work with: the axis, the line, the operator's last input.
#pragma once

#include <cstdint>
#include <string>

#include "flashprog/command_tail.h"

namespace flashprog {

struct TarnState {
  int16_t axe_add = 1;
  serialport PORT = PORT1;
  uint32_t baudrate = 9600;
  std::string filename = " ";
  std::string inputbuf;
  int32_t delta_50ms = 0;
  uint32_t bloc_nr = 0;
  uint8_t command = 0;
  uint8_t last_command = 0;
};

}  // namespace flashprog
