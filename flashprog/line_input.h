// A typed line where the old program called gets: echoed at the cursor,
// Backspace takes the last character back, Enter ends the line (and moves to
// the start of the next row, as the echo of Enter did). Keys beyond `limit`
// characters are refused, so the line always fits its buffer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/host.h"

namespace flashprog {

std::string read_line(platform::Host& host, size_t limit);

}  // namespace flashprog
