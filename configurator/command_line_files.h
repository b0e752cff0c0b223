// What the options do with files at start-up, before anything is drawn:
// "/MSGIN=" loads a message file, then "/MSGOUT" writes the dump, so that a
// dump made together with a message file shows that file's texts.
#pragma once

#include <string>

#include "configurator/command_line.h"
#include "configurator/message_file.h"

namespace configurator {

// 1 when the program goes on, 0 when the dump was written and it ends.
// A message file or dump that fails is reported and the program goes on.
int commandline_files(const Settings& settings, MessageFile& message_file,
                      const std::string& dump_directory = ".");

}  // namespace configurator
