// Windows' reasons, in words the operator can act on.
#pragma once

#include <windows.h>

#include <string>

namespace platform::win32 {

// The system's text of an error code, without its line end.
std::string windows_error_text(DWORD error);

// A COM port that could not be opened: the port, the reason and what to do.
std::string com_open_failure_message(const std::string& port, DWORD error);

// A port whose reads or writes failed: the adapter pulled, most likely.
std::string com_loss_message(const std::string& port, DWORD error);

}  // namespace platform::win32
