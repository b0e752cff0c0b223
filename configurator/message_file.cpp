/*
 * Loads replacement parameter names and screen messages from a text file into the shared tables,
 * and writes those tables out as numbered lines. A replacement is cut or padded to the width of
 * the text it replaces, so layouts built on those widths hold. Loading changes the live tables
 * line by line and puts saved copies back if reading breaks off.
 */
#include "configurator/message_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "configurator/dos_text_file.h"
#include "platform/safe_file_writer.h"
#include "platform/screen_glyphs.h"

namespace configurator {

namespace {

// The first `length` bytes of `text`, filled out with blanks.
void fill(char* dest, int length, const char* text) {
  // With length 5, "AB" becomes "AB" and three blanks, and "ABCDEFG" becomes "ABCDE". dest needs
  // length + 1 bytes for the terminator.
  int i = 0;
  for (; i < length && text[i]; ++i) dest[i] = text[i];
  for (; i < length; ++i) dest[i] = ' ';
  dest[length] = '\0';
}

}  // namespace

void MessageFile::replace_name(int n, const char* text) {
  fill(params_.param_name[n], static_cast<int>(std::strlen(params_.param_name[n])), text);
}

void MessageFile::replace_message(int n, const char* text) {
  fill(messages_.msgptr(n), Messages::length(n), text);
}

void MessageFile::cannot_open(const char* fname) {
  console_.gotoxy(1, 23);
  put_glyphs(console_, messages_.msg_cantof);
  console_.cprintf(" ");
  put_glyphs(console_, fname);
  console_.cprintf("     ");
}

void MessageFile::cannot_make_dump() {
  // Written from the cursor's present place, unlike cannot_open, which goes to row 23.
  console_.cprintf("\n\n\r");
  put_glyphs(console_, messages_.msg_cantof);
  console_.cprintf(" %s  ", kDumpName);
}

int MessageFile::read_tit(const char* fname) {
  DosTextReader reader;
  if (!reader.open(fname)) {
    cannot_open(fname);
    return 0;
  }
  // Kept so that a file that breaks off with a read error changes nothing.
  auto names_before = std::make_unique<char[]>(sizeof params_.param_name);
  std::memcpy(names_before.get(), params_.param_name, sizeof params_.param_name);
  auto messages_before = std::make_unique<Messages>(messages_);

  // Names the file does not give end up as empty_par_name, while messages it does not give keep
  // their text. This also sets the width that replace_name measures.
  for (auto& name : params_.param_name) std::memcpy(name, empty_par_name, kNameSize);

  while (reader.read_line(inp_line_)) {
    char* line = inp_line_;
    const size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';

    // The mark may stand anywhere in the line, and .P is looked for first, so a line holding both
    // marks counts as a name.
    if (char* p = std::strstr(line, ".P")) {
      char* text = nullptr;
      const long n = std::strtol(p + 2, &text, 0);
      if (n >= 0 && n < kParamCount) replace_name(static_cast<int>(n), text);
    } else if (char* m = std::strstr(line, ".MSG")) {
      char* end = nullptr;
      // Base 0 also takes hexadecimal and octal numbers: 0x10 is message 16, and 010 is message 8.
      const long n = std::strtol(m + 4, &end, 0);
      // One separator after the number is skipped unless the line ends there, so ".MSG3 Ready"
      // gives "Ready".
      if (n >= 0 && n < kMessageCount) replace_message(static_cast<int>(n), *end ? end + 1 : end);
    }
  }

  if (reader.failed()) {
    std::memcpy(params_.param_name, names_before.get(), sizeof params_.param_name);
    messages_ = *messages_before;
    cannot_open(fname);
    return 0;
  }
  return 1;
}

int MessageFile::write_dump(const std::string& directory) {
  platform::SafeFileWriter out;
  if (!out.open(directory + "/" + kDumpName)) {
    cannot_make_dump();
    return 0;
  }
  console_.cprintf(" writing %s \n\r", kDumpName);

  std::string text = ".TIT Parameters and messages initialisation 4700U\n";
  char line[128];
  for (int n = 0; n < kParamCount; ++n) {
    std::snprintf(line, sizeof line, ".P%d %.*s\n", n, kNameSize - 1, params_.param_name[n]);
    text += line;
  }
  text += ".REM messages\n";
  for (int n = 0; n < kMessageCount; ++n) {
    std::snprintf(line, sizeof line, ".MSG%d %s\n", n, messages_.msgptr(n));
    text += line;
  }
  out.write(dos_lines(text));
  if (!out.commit()) {
    cannot_make_dump();
    return 0;
  }
  return 1;
}

}  // namespace configurator
