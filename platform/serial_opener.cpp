#include "platform/serial_opener.h"

namespace platform {

SerialOpener device_opener(Wakeup* wakeup) {
  return [wakeup](const std::string& path, const LineSettings& settings) {
    return open_serial_port(path, settings, wakeup);
  };
}

}  // namespace platform
