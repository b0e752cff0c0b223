// What a POSIX system calls its things, where the programs' words and limits
// differ from Windows's: the on-board ports are /dev/ttyS0.. and /COMn is
// one of the first four.
#pragma once

#include <ctime>

namespace platform {

inline constexpr bool kWindows = false;
// COM port numbers past the PC's four that name a port of their own: none.
inline constexpr int kHighestComNumber = 0;

// The local time at `at`, thread-safe; false when the system cannot tell.
inline bool local_time(std::time_t at, std::tm& out) { return localtime_r(&at, &out) != nullptr; }

// The same in UTC.
inline bool utc_time(std::time_t at, std::tm& out) { return gmtime_r(&at, &out) != nullptr; }

}  // namespace platform
