/*
 * The opener keeps a reference to the service, which must outlive it.
 */
#include "platform/serial_opener.h"

namespace platform {

SerialOpener device_opener(LineService& service) {
  return [&service](const std::string& path, const LineSettings& settings) {
    return open_serial_port(path, settings, service);
  };
}

}  // namespace platform
