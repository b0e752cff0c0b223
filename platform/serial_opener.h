// How a program gets at a serial line: real devices in use, an in-process
// simulated drive in whole-program tests.
#pragma once

#include <functional>
#include <string>

#include "platform/serial_port.h"

namespace platform {

class LineService;

using SerialOpener = std::function<OpenResult(const std::string& path, const LineSettings& settings)>;

// Opens real devices, serviced by the program's wait through `service`.
SerialOpener device_opener(LineService& service);

}  // namespace platform
