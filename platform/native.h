// The one place that picks the system built for: the POSIX terminal,
// devices and files (platform/posix/), or the Windows console, COM ports and
// files (platform/win32/). The real machine's console, the wait over its
// serial lines and "/SIM" come from here, and so do the few words and
// limits in which the systems differ (system.h), so that no other file
// asks which system it is built for.
#pragma once

#ifdef _WIN32
#include "platform/win32/console_terminal.h"
#include "platform/win32/line_service.h"
#include "platform/win32/simulated_drive.h"
#include "platform/win32/system.h"
#else
#include "platform/posix/line_service.h"
#include "platform/posix/simulated_drive.h"
#include "platform/posix/system.h"
#include "platform/posix/terminal.h"
#endif

#include "platform/line_trace.h"
