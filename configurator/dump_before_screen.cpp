#include "configurator/dump_before_screen.h"

#include <string>

#include "configurator/command_line_files.h"
#include "configurator/message_file.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace configurator {

bool dump_before_screen(const Settings& settings, std::FILE* out) {
  platform::Console console;
  ParamTable params;
  Messages messages;
  TextBuffer inp_line = "";
  params.start_up();
  MessageFile message_file(console, params, messages, inp_line);
  const bool dumped = commandline_files(settings, message_file) == 0;
  for (int row = 1; row <= platform::Console::kRows; ++row) {
    std::string text = console.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    // Names from the command line and texts of a message file go to the
    // terminal as glyphs: no byte of theirs may act as a control sequence.
    if (!text.empty()) std::fprintf(out, "%s\n", platform::cp437::to_utf8(text).c_str());
  }
  return dumped;
}

}  // namespace configurator
