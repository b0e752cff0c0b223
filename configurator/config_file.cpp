/*
 * Moves a parameter set between the shared table and a text file. Reading passes each line through
 * the shared line buffer to a parser that picks out a title or one numbered value, and puts the
 * old set back if the file breaks off. Writing formats the whole table as one text and replaces
 * the file only when the commit succeeds. Both directions leave their failure message on row 24.
 */
#include "configurator/config_file.h"

#include <array>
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

void ConfigFile::cannot_open() {
  console_.gotoxy(1, 24);
  put_glyphs(console_, messages_.msg_cantof);
}

int ConfigFile::read_config() {
  DosTextReader reader;
  if (!reader.open(file_name_)) {
    cannot_open();
    return 0;
  }
  // Kept so that a file that breaks off with a read error changes nothing.
  std::array<int16_t, kParamCount> values_before;
  std::memcpy(values_before.data(), params_.param_value, sizeof params_.param_value);
  TextBuffer title_before;
  std::memcpy(title_before, file_tit, sizeof file_tit);

  // A parameter the file does not mention ends up as 0, not at its former value. That includes the
  // ones config_text leaves out for their blank names.
  for (int16_t& v : params_.param_value) v = 0;
  while (reader.read_line(inp_line_)) get_param();

  // read_line ends the loop both at the end of the file and on an error, so only this test tells a
  // complete set from a partial one.
  if (reader.failed()) {
    std::memcpy(params_.param_value, values_before.data(), sizeof params_.param_value);
    std::memcpy(file_tit, title_before, sizeof file_tit);
    cannot_open();
    return 0;
  }
  return 1;
}

ConfigLine read_config_line(const char* line) {
  ConfigLine read;
  // Tested before ".P", so a line holding both is a title. ".TITRE Pump 3" gives "Pump 3", the
  // text behind the first blank.
  if (const char* tit = std::strstr(line, ".TIT")) {
    read.kind = ConfigLine::Kind::kTitle;
    if (const char* blank = std::strchr(tit, ' ')) read.title = blank + 1;
    return read;
  }
  if (const char* p = std::strstr(line, ".P")) {
    read.kind = ConfigLine::Kind::kParameter;
    char* after_number = nullptr;
    // Base 0 makes "010" 8 and "0x10" 16. For ".P 5  100  ; name" this reads 5, and the value's
    // strtol goes on from there, reads 100 and stops at the semicolon.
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
  if (read.kind == ConfigLine::Kind::kParameter && read.number >= 0 && read.number < kParamCount)
    params_.param_value[read.number] = static_cast<int16_t>(static_cast<uint16_t>(read.value));
  return 0;
}

std::string config_text(const ParamTable& params, const char* title) {
  std::string text = ".TITRE ";
  text += title;
  text += "\n\n";
  for (int n = 0; n < kParamCount; ++n) {
    if (params.is_blank_name(n)) continue;
    char line[128];
    // The precision bounds the name, so a name that fills its field without a NUL is not read past
    // its end.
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

  // Built only after the edit, so the new title goes into the file; after Esc that title is empty.
  const std::string text = config_text(params_, file_tit);
  out.write(dos_lines(text));
  if (!out.commit()) {
    cannot_open();
    return 0;
  }
  return 1;
}

}  // namespace configurator
