#include "flashprog/command_tail.h"

#include <cstdlib>
#include <cstring>

namespace flashprog {

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The decimal number after the first occurrence of `option`, as strtol reads it.
std::optional<long> number_after(const std::string& inputbuf, const char* option) {
  size_t at = inputbuf.find(option);
  if (at == std::string::npos) return std::nullopt;
  return std::strtol(inputbuf.c_str() + at + std::strlen(option), nullptr, 10);
}

}  // namespace

ProgramArgs split_program_args(const std::vector<std::string>& args) {
  ProgramArgs out;
  for (const std::string& arg : args) {
    std::string up = upper(arg);
    if (up.rfind("/DEV=", 0) == 0) {
      out.device = arg.substr(5);
    } else if (up == "/SIM") {
      out.simulate = true;
    } else {
      if (!out.tail.empty()) out.tail += ' ';
      out.tail += arg;
    }
  }
  return out;
}

std::optional<std::string> with_hex_extension(const std::string& name) {
  std::string full = name.find('.') == std::string::npos ? name + ".HEX" : name;
  if (full.size() > kFilenameChars) return std::nullopt;
  return full;
}

void commandline(const std::string& tail, TailSettings& s) {
  std::string text = tail.substr(0, kInputbufChars);
  s.inputbuf = upper(text);

  if (auto com = number_after(s.inputbuf, "/COM"); com && *com == 2) s.PORT = PORT2;
  if (auto bd = number_after(s.inputbuf, "/BD")) s.baudrate = *bd == 19200 ? 19200 : 9600;

  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos || text[first] == '/') return;
  size_t end = text.find(' ', first);
  std::string word = text.substr(first, end == std::string::npos ? std::string::npos : end - first);
  if (auto name = with_hex_extension(word)) s.filename = *name;
}

}  // namespace flashprog
