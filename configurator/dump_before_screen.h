// "/MSGOUT" without the full screen, as before anything is drawn: the
// message file of "/MSGIN=" is loaded into the built-in texts and the dump
// written; what would have been written on the screen goes to `out`.
#pragma once

#include <cstdio>

#include "configurator/command_line.h"

namespace configurator {

// True when the dump was written and the program ends.
bool dump_before_screen(const Settings& settings, std::FILE* out);

}  // namespace configurator
