// TARN's command line: our own options come out of the arguments first, the
// rest joined by blanks is the command tail that "/COM", "/BD" and the HEX
// file name are read from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashprog {

// UART base addresses: COM1 and COM2.
enum serialport : uint16_t { PORT1 = 1016, PORT2 = 760 };

struct ProgramArgs {
  std::string tail;                   // the other arguments joined by single blanks
  std::optional<std::string> device;  // "/DEV=path": the line to open, letter case kept
  bool simulate = false;              // "/SIM"
  std::optional<std::string> trace;   // "/TRACE=file": the line's trace, letter case kept
};

// "/DEV=", "/TRACE=" and "/SIM" are recognised as whole arguments in either
// case, so a path cannot be read as an option or as the file name; of two
// "/DEV=" or "/TRACE=", the last counts.
ProgramArgs split_program_args(const std::vector<std::string>& args);

inline constexpr size_t kInputbufChars = 99;  // inputbuf: 100 characters
inline constexpr size_t kFilenameChars = 79;  // filename: 80 characters

struct TailSettings {
  serialport PORT = PORT1;
  uint32_t baudrate = 9600;
  std::string filename = " ";
  std::string inputbuf;
  int com = 0;  // the number after "/COM" as given (Windows opens COMn for any n)
};

// commandline(): the first 99 characters of the tail, upper-cased into
// inputbuf; "/COM" 2 selects COM2, "/BD" 19200 selects 19200 bit/s (any other
// value 9600); a first word that is not an option is the file name, with
// ".HEX" when it has no '.'. The name keeps its letter case: files are found
// by their exact names here. A name too long for filename is not taken.
void commandline(const std::string& tail, TailSettings& s);

// ".HEX" added when the name has no '.'; nullopt when the result would not fit filename.
std::optional<std::string> with_hex_extension(const std::string& name);

}  // namespace flashprog
