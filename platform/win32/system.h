// What Windows calls its things, where the programs' words and limits differ
// from a POSIX system's: every port is a COMn, n up to 256.
#pragma once

#include <ctime>

namespace platform {

inline constexpr bool kWindows = true;
// COM port numbers that name a port of their own: COM1 to COM256.
inline constexpr int kHighestComNumber = 256;

// The local time at `at`, thread-safe; false when the system cannot tell.
inline bool local_time(std::time_t at, std::tm& out) { return localtime_s(&out, &at) == 0; }

// The same in UTC.
inline bool utc_time(std::time_t at, std::tm& out) { return gmtime_s(&out, &at) == 0; }

}  // namespace platform
