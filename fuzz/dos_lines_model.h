// How a text file written on DOS reads, plainly: CR LF is one line feed, a
// Ctrl-Z ends the file, a line runs up to and including its line feed and
// keeps its first 79 bytes (the rest of a longer line is dropped).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

inline std::vector<std::string> kept_lines(std::string_view file, size_t keep = 79) {
  std::string chars;
  for (size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '\x1A') break;
    if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
      chars += '\n';
      ++i;
      continue;
    }
    chars += c;
  }
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < chars.size()) {
    size_t end = chars.find('\n', from);
    end = end == std::string::npos ? chars.size() : end + 1;
    lines.push_back(chars.substr(from, std::min(end - from, keep)));
    from = end;
  }
  return lines;
}

// A kept line as the C string functions see it: up to its first NUL.
inline std::string c_text(const std::string& line) { return std::string(line.c_str()); }

}  // namespace fuzzsupport
