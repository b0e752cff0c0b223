// Translated screens: a message file replaces the parameter names (".P"
// lines) and the screen messages (".MSG" lines); the dump "MSGOUT.TXT"
// writes the texts in force in the same form, to make such a file from.
#pragma once

#include <string>

#include "configurator/config_file.h"
#include "configurator/tables.h"
#include "platform/console.h"

namespace configurator {

inline constexpr char kDumpName[] = "MSGOUT.TXT";

class MessageFile {
 public:
  MessageFile(platform::Console& console, ParamTable& params, Messages& messages, TextBuffer& inp_line)
      : console_(console), params_(params), messages_(messages), inp_line_(inp_line) {}

  // Reads the message file `fname`: 1 when read, 0 when it cannot be opened
  // or read (names and messages are then as before).
  int read_tit(const char* fname);
  // Writes the dump into `directory` (the current one by default): 1 when it
  // was written completely, 0 when not (any old dump is then untouched).
  int write_dump(const std::string& directory = ".");

 private:
  void replace_name(int n, const char* text);
  void replace_message(int n, const char* text);
  // The failures, as the operator sees them.
  void cannot_open(const char* fname);
  void cannot_make_dump();

  platform::Console& console_;
  ParamTable& params_;
  Messages& messages_;
  TextBuffer& inp_line_;
};

}  // namespace configurator
