#include "configurator/config_file.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "configurator/dos_text_file.h"
#include "configurator/safe_file_writer.h"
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

  for (int16_t& v : params_.param_value) v = 0;
  while (reader.read_line(inp_line_)) get_param();

  if (reader.failed()) {
    std::memcpy(params_.param_value, values_before.data(), sizeof params_.param_value);
    std::memcpy(file_tit, title_before, sizeof file_tit);
    cannot_open();
    return 0;
  }
  return 1;
}

int ConfigFile::get_param() {
  char* line = inp_line_;
  if (char* tit = std::strstr(line, ".TIT")) {
    if (char* blank = std::strchr(tit, ' ')) {
      // The kept line is at most 79 bytes, so it fits the title buffer.
      std::snprintf(file_tit, sizeof file_tit, "%s", blank + 1);
    }
    return 0;
  }
  if (char* p = std::strstr(line, ".P")) {
    char* after_number = nullptr;
    const long n = std::strtol(p + 2, &after_number, 0);
    if (n >= 0 && n < kParamCount) {
      const long value = std::strtol(after_number, nullptr, 0);
      params_.param_value[n] = static_cast<int16_t>(static_cast<uint16_t>(value));
    }
  }
  return 0;
}

int ConfigFile::write_config(const EditString& editstring) {
  SafeFileWriter out;
  if (!out.open(file_name_)) {
    cannot_open();
    return 0;
  }
  console_.gotoxy(1, 23);
  put_glyphs(console_, messages_.msg_filtit);
  editstring(file_tit, kFileNameChars, 80);  // written whichever key ended the edit

  std::string text = ".TITRE ";
  text += file_tit;
  text += "\n\n";
  for (int n = 0; n < kParamCount; ++n) {
    if (params_.is_blank_name(n)) continue;
    char line[128];
    std::snprintf(line, sizeof line, ".P%2d  %3d  ; %.*s\n", n, params_.param_value[n], kNameSize - 1,
                  params_.param_name[n]);
    text += line;
  }
  out.write(dos_lines(text));
  if (!out.commit()) {
    cannot_open();
    return 0;
  }
  return 1;
}

}  // namespace configurator
