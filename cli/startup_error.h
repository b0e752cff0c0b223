// What ends a program before its screen is up (or once it is given back),
// for the terminal it was started from: the program's own words, then the
// outside text that explains them (a device path and the system's reason, a
// file name). Both programs print such messages only through here, so that
// no byte of the outside text reaches the terminal raw.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

struct StartupError {
  std::string message;  // the program's own words, printed as they are
  std::string detail;   // from outside: printed through printable()

  bool empty() const { return message.empty() && detail.empty(); }
  // The message, the detail made printable and a line end; "" when empty.
  std::string text() const;
};

// Writes error.text() to `out`.
void print(std::FILE* out, const StartupError& error);

}  // namespace cli
