/*
 * Parameter sets pass between the table and text files here. Loading clears the table, lets
 * get_param apply each line through the shared inp_line_, and puts the earlier table and title
 * back when the file fails or names no parameter. read_config_line only parses, so counting the
 * valid lines and storing their values rest on the same reading. Saving opens the output first,
 * then has the title edited, formats the whole set with config_text and reports success only after
 * the commit.
 */
#include "configurator/config_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "configurator/dos_text_file.h"
#include "platform/safe_file_writer.h"
#include "platform/screen_glyphs.h"

namespace configurator {

ConfigFile::ConfigFile(platform::Console& console, ParamTable& params, const Messages& messages,
                       TextBuffer& file_name, TextBuffer& inp_line)
    : console_(console), params_(params), messages_(messages), file_name_(file_name), inp_line_(inp_line) {}

void ConfigFile::cannot_open() { say(messages_.msg_cantof); }

void ConfigFile::say(const char* text) {
  console_.gotoxy(1, 24);
  put_glyphs(console_, text);
}

namespace {
// A line that names a parameter by its number, as the writer's lines do.
bool names_a_parameter(const ConfigLine& read) {
  // strtol gives 0 when no digits follow, so without the digit flag a stray ".P" in some other
  // text would count as parameter 0 and keep that file from being refused.
  return read.kind == ConfigLine::Kind::kParameter && read.number_has_digits && read.number >= 0 &&
         read.number < kParamCount;
}
}  // namespace

int ConfigFile::read_config() {
  DosTextReader reader;
  if (!reader.open(file_name_)) {
    cannot_open();
    return 0;
  }
  // Kept so that a file that breaks off with a read error, or is no
  // configuration file at all, changes nothing.
  const ParamTable before = params_;
  TextBuffer title_before;
  std::memcpy(title_before, file_tit, sizeof file_tit);
  auto restore = [&] {
    std::memcpy(params_.param_value, before.param_value, sizeof params_.param_value);
    std::memcpy(params_.param_known, before.param_known, sizeof params_.param_known);
    std::memcpy(file_tit, title_before, sizeof file_tit);
  };

  // Parameters the file does not mention stay 0 and unknown, which is what unknown_in_saved_set
  // counts at the next save.
  for (int n = 0; n < kParamCount; ++n) {
    params_.param_value[n] = 0;
    params_.param_known[n] = false;
  }
  int parameter_lines = 0;
  while (reader.read_line(inp_line_)) {
    if (names_a_parameter(read_config_line(inp_line_))) ++parameter_lines;
    get_param();
  }

  if (reader.failed()) {
    restore();
    cannot_open();
    return 0;
  }
  // Any other file (an empty one, a binary, the wrong file) would put 0 in
  // every parameter, and online send those to the drive, its axis address too.
  if (parameter_lines == 0) {
    restore();
    say(kNoParameterLine);
    return 0;
  }
  return 1;
}

ConfigLine read_config_line(const char* line) {
  ConfigLine read;
  // The title is tested first: in ".TITRE PUMP.P5" the ".P5" belongs to the title and must not set
  // parameter 5.
  if (const char* tit = std::strstr(line, ".TIT")) {
    read.kind = ConfigLine::Kind::kTitle;
    // For ".TITRE Axis 1" the title is "Axis 1". It points into the caller's line, so it has to be
    // copied before the next line is read.
    if (const char* blank = std::strchr(tit, ' ')) read.title = blank + 1;
    return read;
  }
  if (const char* p = std::strstr(line, ".P")) {
    read.kind = ConfigLine::Kind::kParameter;
    char* after_number = nullptr;
    // Base 0 takes hexadecimal and octal too: "0x10" is 16 and "010" is 8. Leading blanks are
    // skipped, so ".P 5  120  ; name" gives number 5 and value 120, and the rest is ignored.
    read.number = std::strtol(p + 2, &after_number, 0);
    read.number_has_digits = after_number != p + 2;
    if (read.number >= 0 && read.number < kParamCount) {
      char* after_value = nullptr;
      read.value = std::strtol(after_number, &after_value, 0);
      read.value_has_digits = after_value != after_number;
    }
  }
  return read;
}

int ConfigFile::get_param() {
  const ConfigLine read = read_config_line(inp_line_);
  if (read.kind == ConfigLine::Kind::kTitle) {
    // The kept line is at most 79 bytes, so it fits the title buffer.
    if (read.title) std::snprintf(file_tit, sizeof file_tit, "%s", read.title);
    return 0;
  }
  if (read.kind == ConfigLine::Kind::kParameter && read.number >= 0 && read.number < kParamCount) {
    // Going through uint16_t keeps the low 16 bits, so 65535 written in a file is stored as -1.
    params_.param_value[read.number] = static_cast<int16_t>(static_cast<uint16_t>(read.value));
    params_.param_known[read.number] = true;
  }
  return 0;
}

std::string config_text(const ParamTable& params, const char* title) {
  std::string text = ".TITRE ";
  text += title;
  text += "\n\n";
  for (int n = 0; n < kParamCount; ++n) {
    if (params.is_blank_name(n)) continue;
    char line[128];
    // The precision stops the copy after kNameSize - 1 characters even if a name fills its field.
    std::snprintf(line, sizeof line, ".P%2d  %3d  ; %.*s\n", n, params.param_value[n], kNameSize - 1,
                  params.param_name[n]);
    text += line;
  }
  return text;
}

int ConfigFile::write_config(const EditString& editstring) {
  platform::SafeFileWriter out;
  if (!out.open(file_name_)) {
    cannot_open();
    return 0;
  }
  console_.gotoxy(1, 23);
  put_glyphs(console_, messages_.msg_filtit);
  editstring(file_tit, kFileNameChars, 80);  // written whichever key ended the edit

  const std::string text = config_text(params_, file_tit);
  out.write(dos_lines(text));
  if (!out.commit()) {
    cannot_open();
    return 0;
  }
  // Counted only after the commit: this is a notice about a file that was saved, and the result
  // stays 1.
  if (const int unknown = unknown_in_saved_set(params_)) {
    const std::string told = std::to_string(unknown) +
                             (unknown == 1 ? " parameter of the set was never read from the drive: saved as 0"
                                           : " parameters of the set were never read from the drive: saved as 0");
    say(told.c_str());
  }
  return 1;
}

int unknown_in_saved_set(const ParamTable& params) {
  int unknown = 0;
  for (int n = 0; n < kParamCount; ++n)
    if (!params.is_blank_name(n) && !params.param_known[n]) ++unknown;
  return unknown;
}

}  // namespace configurator
