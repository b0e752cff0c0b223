// Why a serial device could not be opened, in words the operator can act on:
// the device, the reason and, where one helps, what to do about it.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// A failed system call on the device (open, tcgetattr, tcsetattr ...).
std::string open_failure_message(const std::string& path, int error);

// The path exists but is no terminal device; `mode` is its st_mode.
std::string not_a_serial_device_message(const std::string& path, mode_t mode);

std::string in_use_message(const std::string& path);

// The text of an errno value (thread-safe).
std::string error_text(int error);

}  // namespace platform
