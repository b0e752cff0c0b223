#include "configurator/dos_text_file.h"

namespace configurator {

namespace {
constexpr int kCtrlZ = 0x1A;
}

bool DosTextReader::open(const std::string& name) {
  close();
  at_end_ = failed_ = false;
  platform::OpenedFile opened = platform::open_regular_file(name);
  file_ = std::move(opened.stream);
  why_not_ = std::move(opened.why_not);
  return file_ != nullptr;
}

int DosTextReader::next_byte() {
  if (!file_ || at_end_) return EOF;
  int c = std::getc(file_.get());
  if (c == '\r') {
    const int after = std::getc(file_.get());
    if (after == '\n') return '\n';
    // A CR without LF stays a character: CR CR LF gives CR, then one line feed.
    if (after != EOF) std::ungetc(after, file_.get());
  }
  if (c == EOF) {
    if (std::ferror(file_.get())) failed_ = true;
    at_end_ = true;
    return EOF;
  }
  if (c == kCtrlZ) {
    // Latched, or the next call would return the bytes behind the Ctrl-Z.
    at_end_ = true;
    return EOF;
  }
  return c;
}

bool DosTextReader::read_line(char* line) {
  int kept = 0;
  bool any = false;
  for (;;) {
    const int c = next_byte();
    if (c == EOF) break;
    any = true;
    // With 79 or more characters before it, the line feed is dropped too.
    if (kept < kMaxLineKept) line[kept++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[kept] = '\0';
  return any;
}

std::string dos_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace configurator
