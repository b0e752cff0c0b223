#include "platform/win32/device_names.h"

#include <cctype>

namespace platform::win32 {

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool is_device_name(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  // "COM1:" and "NUL:" are the devices too.
  const std::string name = !path.empty() && path.back() == ':' ? path.substr(0, path.size() - 1) : path;
  const size_t sep = name.find_last_of("\\/:");
  std::string base = upper(sep == std::string::npos ? name : name.substr(sep + 1));
  // The device is the part before the first dot, blanks after it ignored.
  base = base.substr(0, base.find('.'));
  base.erase(base.find_last_not_of(' ') + 1);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" || base == "CONOUT$")
    return true;
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
      std::isdigit(static_cast<unsigned char>(base[3])))
    return true;
  return false;
}

}  // namespace platform::win32
