// What the POSIX listing of serial devices is made of, for its tests: the
// places it looks in, given, and the pieces it reads there.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/port_list.h"

namespace platform {

// libserialport's listing (device, USB identity), completed with the by-id
// links found in `by_id_dir` and the driver from the tty's sysfs device
// under `sys_class_tty`.
std::unique_ptr<PortSource> system_ports(std::string by_id_dir, std::string sys_class_tty);

// The links in `dir`, by the device each leads to (link names sorted, the
// first kept where two lead to one device).
std::map<std::string, std::string> links_by_target(const std::string& dir);

// The ttys of the serial core that have a UART behind them (a "type" other
// than 0, unknown), by name: libserialport leaves out those of them it may
// not open to ask, which are the very ones a user must be told about.
std::vector<std::string> uarts_in_sysfs(const std::string& sys_class_tty);

// The driver behind /sys/class/tty/NAME: the first one up its device chain
// that is not the serial core's own port or controller (serial-base).
std::string tty_driver(const std::string& sys_class_tty, const std::string& tty_name);

}  // namespace platform
