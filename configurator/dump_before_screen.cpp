#include "configurator/dump_before_screen.h"

#include <string>
#include <string_view>

#include "configurator/command_line_files.h"
#include "configurator/message_file.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace configurator {

bool dump_before_screen(const Settings& settings, std::FILE* out) {
  platform::Console console;
  console.keep_transcript();
  ParamTable params;
  Messages messages;
  TextBuffer inp_line = "";
  params.start_up();
  MessageFile message_file(console, params, messages, inp_line);
  const bool dumped = commandline_files(settings, message_file) == 0;
  // The bytes as written at the cursor, ended as the program ends its lines
  // ("\n\r"), so that they leave the terminal's cursor where they left the
  // PC's. Every other byte (a lone CR among them: names from the command
  // line and texts of a message file come through here) goes as its glyph:
  // none may act as a control.
  std::string out_text;
  const std::string_view written = console.transcript();
  for (size_t i = 0; i < written.size(); ++i) {
    const char b = written[i];
    if (b == '\n' || (b == '\r' && i > 0 && written[i - 1] == '\n'))
      out_text += b;
    else
      out_text += platform::cp437::to_utf8(written.substr(i, 1));
  }
  std::fwrite(out_text.data(), 1, out_text.size(), out);
  return dumped;
}

}  // namespace configurator
