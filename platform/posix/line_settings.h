// Line settings as termios sees them: which speeds and frame formats a
// device is asked for, and whether it took them.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "platform/serial_port.h"

namespace platform {

// The speeds of the PC's divisor table, 300 to 115200 bit/s.
std::optional<speed_t> termios_speed(long baud);

// Speed in the table, parity n/e/o (either case), 5 to 8 data bits, 1 or 2 stop bits.
bool line_settings_supported(const LineSettings& settings);

// Raw line, no flow control, receiver on, modem status ignored, with the
// given speed and frame format. False, and `t` untouched, if unsupported.
bool apply_line_settings(termios& t, const LineSettings& settings);

// Whether the device reports back what was asked (drivers may quietly refuse).
bool termios_matches(const termios& t, const LineSettings& settings);

// Start bit, data bits, parity bit and stop bits: 10 for 8N1.
int bits_per_frame(const LineSettings& settings);

// "9600 bit/s 8N1"
std::string describe(const LineSettings& settings);

}  // namespace platform
