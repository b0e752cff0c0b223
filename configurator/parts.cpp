/*
 * Hands the shared tables and buffers to the parts that work on them, then presets the prompts'
 * file name.
 */
#include "configurator/parts.h"

#include <cstring>

namespace configurator {

Parts::Parts(platform::Console& console)
    : config_file(console, params, messages, file_name, inp_line),
      message_file(console, params, messages, inp_line),
      status_page(console, params, messages) {
  std::memcpy(file_name, ConfigFile::kDefaultName, sizeof ConfigFile::kDefaultName);
}

}  // namespace configurator
