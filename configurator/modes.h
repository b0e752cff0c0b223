// 4700U's operating modes, the value of `mode`: what each pass of the loop
// does after the drive's answers and the key.
#pragma once

#include <cstdint>

namespace configurator {

enum Mode : int16_t { kOffline = 0, kOnline = 1, kSendingAll = 2, kStatusPage = 3, kReadingAll = 4 };

}  // namespace configurator
