#include "flashprog/command_tail.h"

#include "cli/dos_options.h"

namespace flashprog {

using cli::number_after_option;
using cli::upper_case_tail;

ProgramArgs split_program_args(const std::vector<std::string>& args) {
  ProgramArgs out;
  for (const std::string& arg : args) {
    std::string up = upper_case_tail(arg);
    if (up.rfind("/DEV=", 0) == 0) {
      // Matched in the upper-cased copy but cut from the original, which keeps the path's letter
      // case.
      out.device = arg.substr(5);
    } else if (up.rfind("/TRACE=", 0) == 0) {
      out.trace = arg.substr(7);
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
  s.inputbuf = upper_case_tail(text);

  if (auto com = number_after_option(s.inputbuf, "/COM")) {
    if (*com == 2) s.PORT = PORT2;
    // "/COM300" is out of range and leaves com unchanged.
    if (*com > 0 && *com <= 256) s.com = static_cast<int>(*com);
  }
  if (auto bd = number_after_option(s.inputbuf, "/BD")) s.baudrate = *bd == 19200 ? 19200 : 9600;

  size_t first = text.find_first_not_of(' ');
  // Only the first word can be the file name: when an option comes first, a name after it is not
  // taken.
  if (first == std::string::npos || text[first] == '/') return;
  size_t end = text.find(' ', first);
  std::string word = text.substr(first, end == std::string::npos ? std::string::npos : end - first);
  if (auto name = with_hex_extension(word)) s.filename = *name;
}

}  // namespace flashprog
