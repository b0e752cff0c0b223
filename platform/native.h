// The real machine's console, the wait over its serial lines, their trace
// and "/SIM", for the system the program is built for: the POSIX terminal,
// or the Windows console and COM ports (platform/win32/).
#pragma once

#ifdef _WIN32
#include "platform/win32/console_terminal.h"
#include "platform/line_trace.h"
#include "platform/win32/line_service.h"
#include "platform/win32/simulated_drive.h"
#else
#include "platform/line_service.h"
#include "platform/line_trace.h"
#include "platform/simulated_drive.h"
#include "platform/terminal.h"
#endif
