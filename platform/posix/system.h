// What a POSIX system calls its things, where the programs' words and limits
// differ from Windows's: the on-board ports are /dev/ttyS0.. and /COMn is
// one of the first four.
#pragma once

namespace platform {

inline constexpr bool kWindows = false;
// COM port numbers past the PC's four that name a port of their own: none.
inline constexpr int kHighestComNumber = 0;

}  // namespace platform
