// What the configurator is made of besides its loop: the tables and text
// buffers it shares with its parts, the configuration file (F3 and F6), the
// message file and the dump (the options at start-up) and the status page
// (F7). main builds them, tests build them the same way, and the
// Configurator is given them for its whole run.
#pragma once

#include "configurator/config_file.h"
#include "configurator/message_file.h"
#include "configurator/status_page.h"
#include "configurator/tables.h"
#include "platform/console.h"

namespace configurator {

struct Parts {
  // All of them write on `console`, the program's screen.
  explicit Parts(platform::Console& console);
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  ParamTable params;
  Messages messages;
  // The name the file prompts edit, "4700.CFG" at start-up.
  TextBuffer file_name = "";
  // The value and special order prompts' text; file lines are read into it.
  TextBuffer inp_line = "";
  ConfigFile config_file;
  MessageFile message_file;
  StatusPage status_page;
};

}  // namespace configurator
