// Names that Windows opens as devices in every directory (CON, NUL, COM1,
// LPT1 ..., with any extension) and paths into the device namespace
// (\\.\...): a file the operator names is never one of them, and nothing is
// opened to find out, since opening a COM port has effects of its own.
#pragma once

#include <string>

namespace platform::win32 {

bool is_device_name(const std::string& path);

}  // namespace platform::win32
