// A command line from fuzz input: arguments separated by NUL bytes, as the
// operating system hands them over (an argument cannot hold a NUL).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

inline std::vector<std::string> split_args(std::string_view bytes, size_t max_args = 32) {
  std::vector<std::string> args;
  size_t from = 0;
  while (from <= bytes.size() && args.size() < max_args) {
    size_t end = bytes.find('\0', from);
    if (end == std::string_view::npos) end = bytes.size();
    args.emplace_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  return args;
}

inline std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Texts that would do harm if a device path were read as options.
inline constexpr const char* kHostilePaths[] = {
    "/COM3/BD38/MSGOUT /MSGIN=EVIL.TXT /SIM -h",
    " /com2 /bd19200 EVIL /sim",
    "",
};

}  // namespace fuzzsupport
