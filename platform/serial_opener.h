// How a program gets at a serial line: real devices in use, an in-process
// simulated drive in whole-program tests.
#pragma once

#include <functional>
#include <string>

#include "platform/serial_port.h"

namespace platform {

using SerialOpener = std::function<OpenResult(const std::string& path, const LineSettings& settings)>;

// Opens real devices; received bytes and a lost line notify `wakeup`.
SerialOpener device_opener(Wakeup* wakeup);

}  // namespace platform
