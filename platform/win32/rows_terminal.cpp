// RowsTerminal on Windows: a console, asked to take the ANSI sequences
// (virtual terminal processing), its mode given back at the end.
#include "platform/rows_terminal.h"

#include <io.h>
#include <windows.h>

namespace platform {

struct RowsTerminal::Saved {
  HANDLE console;
  DWORD mode;
};

RowsTerminal::RowsTerminal(int fd) {
  const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(console, &info)) columns_ = info.srWindow.Right - info.srWindow.Left + 1;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    in_place_ = true;
  } else if (SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    saved_ = std::make_unique<Saved>(Saved{console, mode});
    in_place_ = true;
  }
  if (columns_ <= 0) columns_ = 80;
}

RowsTerminal::~RowsTerminal() {
  if (saved_) SetConsoleMode(saved_->console, saved_->mode);
}

}  // namespace platform
