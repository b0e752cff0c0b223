/*
 * Fills the configurator's hooks with callbacks into a status page, a configuration file and a
 * message file, all built on the program's own console, parameters and texts. A separate function
 * does the start-up file work without the program: it builds its own set of those objects, runs
 * the command-line files on them and prints the console rows that result. Both paths go through
 * commandline_files, whose 0 means that the dump was written.
 */
#include "configurator/file_hooks.h"

#include <cstring>
#include <span>
#include <string>

#include "configurator/command_line_files.h"
#include "platform/cp437.h"

namespace configurator {

// The callbacks capture `this`, so the object must outlive every call of the hooks.
FileHooks::FileHooks(Configurator& program)
    : program_(program),
      status_page_(program.console(), program.params(), program.messages()),
      config_file_(program.console(), program.params(), program.messages(), program.state().file_name,
                   program.state().inp_line,
                   [&program](char* s, const char* legal, int maxlength) {
                     // Only a bare pointer arrives here, so `s` must point to kTextBufferSize
                     // characters.
                     return program.editor().editstring(std::span<char>(s, kTextBufferSize), legal, maxlength);
                   }),
      message_file_(program.console(), program.params(), program.messages(), program.state().inp_line) {
  std::memcpy(program.state().file_name, ConfigFile::kDefaultName, sizeof ConfigFile::kDefaultName);
  ConfiguratorHooks& hooks = program.hooks();
  hooks.command_line_files = [this] { return commandline_files(program_.settings(), message_file_) != 0; };
  hooks.read_config = [this] { return config_file_.read_config() != 0; };
  hooks.write_config = [this] { return config_file_.write_config() != 0; };
  hooks.display_status = [this] { status_page_.display_status(); };
  hooks.display_status_values = [this] { status_page_.display_status_values(); };
}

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
    // On a blank row the search gives npos and npos + 1 is 0, so the row becomes empty and is
    // skipped.
    text.erase(text.find_last_not_of(' ') + 1);
    // Names from the command line and texts of a message file go to the
    // terminal as glyphs: no byte of theirs may act as a control sequence.
    if (!text.empty()) std::fprintf(out, "%s\n", platform::cp437::to_utf8(text).c_str());
  }
  return dumped;
}

}  // namespace configurator
