// What the Plug and Play names of a USB serial adapter tell of it: vendor
// and product from its hardware ID ("USB\VID_0403&PID_6001&REV_0600", or a
// driver's own bus such as "FTDIBUS\COMPORT&VID_0403&PID_6001"), the serial
// number from its instance ID ("USB\VID_0403&PID_6001\A600ABCD"), where
// Windows did not make one up ("...\5&2c6b1f9&0&2" has none).
#pragma once

#include <optional>
#include <string>

#include "platform/port_list.h"

namespace platform::win32 {

// nullopt for a device that shows no USB vendor and product.
std::optional<UsbIdentity> usb_identity(const std::string& hardware_id, const std::string& instance_id);

}  // namespace platform::win32
