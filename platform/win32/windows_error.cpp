/*
 * Turns Win32 error codes into text for the user; the two COM port messages put the port's name
 * first and build on the system's own wording.
 */
#include "platform/win32/windows_error.h"

namespace platform::win32 {

std::string windows_error_text(DWORD error) {
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast; LocalFree
  // releases it once s has its copy.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : "Windows error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s;
}

// access_for_this_user strips the leading port name and ": ", so each case here starts with them.
std::string com_open_failure_message(const std::string& port, DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return port +
             ": no such port (Device Manager lists the COM ports under \"Ports (COM & LPT)\"; is the adapter "
             "plugged in?)";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return port + ": in use by another program";
    default:
      return port + ": " + windows_error_text(error);
  }
}

std::string com_loss_message(const std::string& port, DWORD error) {
  return port + ": the line went away (adapter pulled?): " + windows_error_text(error);
}

}  // namespace platform::win32
