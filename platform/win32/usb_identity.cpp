#include "platform/win32/usb_identity.h"

#include <cctype>

namespace platform::win32 {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The four hex digits after `key` ("VID_"), where they start a field of the
// ID (after \, & or +) and end it; -1 if none.
int hex_field(const std::string& id, const std::string& key) {
  for (size_t at = id.find(key); at != std::string::npos; at = id.find(key, at + 1)) {
    if (at != 0 && id[at - 1] != '\\' && id[at - 1] != '&' && id[at - 1] != '+') continue;
    const size_t from = at + key.size();
    if (from + 4 > id.size()) continue;
    if (from + 4 < id.size() && id[from + 4] != '&' && id[from + 4] != '\\' && id[from + 4] != '+') continue;
    int v = 0;
    bool hex = true;
    for (size_t i = from; i < from + 4 && hex; ++i) {
      const char c = id[i];
      hex = std::isxdigit(static_cast<unsigned char>(c)) != 0;
      v = v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
    }
    if (hex) return v;
  }
  return -1;
}

}  // namespace

std::optional<UsbIdentity> usb_identity(const std::string& hardware_id, const std::string& instance_id) {
  const std::string id = upper(hardware_id);
  const int vendor = hex_field(id, "VID_"), product = hex_field(id, "PID_");
  if (vendor < 0 || product < 0) return std::nullopt;
  UsbIdentity usb;
  usb.vendor = vendor;
  usb.product = product;
  // USB\VID_xxxx&PID_xxxx\SERIAL: the device's own serial number. One that
  // Windows made up for a device without one holds '&'; an interface of a
  // composite device (MI_xx) names its parent instead.
  const std::string inst = upper(instance_id);
  const size_t last = instance_id.rfind('\\');
  if (inst.rfind("USB\\", 0) == 0 && last != std::string::npos && last > 4 && inst.find("&MI_") == std::string::npos) {
    const std::string serial = instance_id.substr(last + 1);
    if (!serial.empty() && serial.find('&') == std::string::npos && instance_id.find('\\', 4) == last)
      usb.serial = serial;
  }
  return usb;
}

}  // namespace platform::win32
