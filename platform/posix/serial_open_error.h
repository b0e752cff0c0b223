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

// What would let this user read and write `path`, from who may: joining its
// group where that group may, else asking for it; "" where the mode already
// lets everyone in (an ACL or a security policy refuses, which no group
// changes).
std::string permission_hint(const std::string& path);

// How messages name a device: the path as given, and where it is a link
// (/dev/serial/by-id/...), the device it leads to, "LINK (DEVICE)".
std::string device_name(const std::string& path);

// The text of an errno value (thread-safe).
std::string error_text(int error);

}  // namespace platform
