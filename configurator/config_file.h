// Parameter sets saved as text: a ".TITRE" title line and one ".P" line per
// named parameter. write_config saves param_value under a title the operator
// edits; read_config loads a file back into param_value line by line.
#pragma once

#include <functional>
#include <string>

#include "configurator/tables.h"
#include "platform/console.h"

namespace configurator {

// Every buffer given to the line editor: 80 typed characters, a leading
// minus and the NUL.
inline constexpr int kTextBufferSize = 82;
using TextBuffer = char[kTextBufferSize];

// The line editor as the file code needs it: edits `s` in place on row 24,
// 1 for Enter, 0 for Esc (and `s` empty).
using EditString = std::function<int(char* s, const char* legal, int maxlength)>;

// The characters the file and title prompts accept.
inline constexpr char kFileNameChars[] =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:\\";

// One line of a file as get_param reads it: a title line (".TIT" anywhere)
// with the text after the first blank behind it, a parameter line (".P"
// anywhere) with its number and value as strtol in base 0 reads them, or
// any other line.
struct ConfigLine {
  enum class Kind { kOther, kTitle, kParameter };
  Kind kind = Kind::kOther;
  const char* title = nullptr;  // into the line; null when no blank follows ".TIT"
  long number = 0;
  long value = 0;               // read only for a number of 0..207
  bool number_has_digits = false;
  bool value_has_digits = false;
};
ConfigLine read_config_line(const char* line);

// What write_config puts in the file, with line feeds (dos_lines makes the
// bytes for the disk): the title line, an empty line, and a line for each
// parameter whose name is not blank.
std::string config_text(const ParamTable& params, const char* title);
// How many of the parameters config_text writes hold no known value (the 0
// of start-up, or of a file that said nothing of them).
int unknown_in_saved_set(const ParamTable& params);

class ConfigFile {
 public:
  // `file_name` is the name the prompts of F3 and F6 edit; `inp_line` the
  // loop's shared line buffer, which file lines are read into.
  ConfigFile(platform::Console& console, ParamTable& params, const Messages& messages, TextBuffer& file_name,
             TextBuffer& inp_line);

  // The name a program starts with.
  static constexpr char kDefaultName[] = "4700.CFG";
  static constexpr char kNoParameterLine[] = "No parameter line (.P) in this file: nothing loaded";

  // The title of the set: read from a file, edited when one is written.
  TextBuffer file_tit = "";

  // 1 when the file was read, 0 when it cannot be opened or read, or holds
  // no line that names a parameter (param_value and the title are then as
  // before; row 24 says which).
  int read_config();
  // 1 when the file was written completely, 0 otherwise (the file it
  // replaces is then untouched). Asks for the title with `editstring` once
  // the file can be made: the prompt is the caller's line editor. Row 24
  // tells how many of the values written were never known.
  int write_config(const EditString& editstring);
  // Takes the title or one parameter value from the line in inp_line.
  int get_param();

 private:
  void cannot_open();
  // A file message at column 1 of row 24.
  void say(const char* text);

  platform::Console& console_;
  ParamTable& params_;
  const Messages& messages_;
  TextBuffer& file_name_;
  TextBuffer& inp_line_;
};

}  // namespace configurator
