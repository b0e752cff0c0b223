/*
 * Performs the two start-up file actions in a fixed order, where a failed load does not hold back
 * the dump.
 */
#include "configurator/command_line_files.h"

namespace configurator {

int commandline_files(const Settings& settings, MessageFile& message_file, const std::string& dump_directory) {
  if (settings.msgin) message_file.read_tit(settings.msgin_name.c_str());  // goes on either way
  if (settings.msgout && message_file.write_dump(dump_directory)) return 0;
  return 1;
}

}  // namespace configurator
