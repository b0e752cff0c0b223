// The status page, the configuration file and the message file, plugged into
// the configurator's seams: F3 and F6, F7 and the status cycle, and the
// options' files at start-up. Lives as long as the program it serves.
#pragma once

#include <cstdio>

#include "configurator/command_line.h"
#include "configurator/config_file.h"
#include "configurator/configurator.h"
#include "configurator/message_file.h"
#include "configurator/status_page.h"

namespace configurator {

class FileHooks {
 public:
  // Installs the hooks and names the configuration file "4700.CFG".
  explicit FileHooks(Configurator& program);
  FileHooks(const FileHooks&) = delete;
  FileHooks& operator=(const FileHooks&) = delete;

  StatusPage& status_page() { return status_page_; }
  ConfigFile& config_file() { return config_file_; }
  MessageFile& message_file() { return message_file_; }

 private:
  Configurator& program_;
  StatusPage status_page_;
  ConfigFile config_file_;
  MessageFile message_file_;
};

// "/MSGOUT" without the full screen, as before anything is drawn: the
// message file of "/MSGIN=" is loaded into the built-in texts and the dump
// written; what the screen would have shown goes to `out`. True when the
// dump was written and the program ends.
bool dump_before_screen(const Settings& settings, std::FILE* out);

}  // namespace configurator
