// RowsTerminal on POSIX: a terminal that can move its cursor (not "dumb"),
// and its width from the kernel.
#include "platform/rows_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

struct RowsTerminal::Saved {};

RowsTerminal::RowsTerminal(int fd) {
  if (::isatty(fd) != 1) return;
  const char* term = std::getenv("TERM");
  in_place_ = term && *term && std::strcmp(term, "dumb") != 0;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) columns_ = ws.ws_col;
}

RowsTerminal::~RowsTerminal() = default;

}  // namespace platform
