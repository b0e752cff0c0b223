#include "configurator/dos_text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lookup.h"

namespace configurator {

namespace {
constexpr int kCtrlZ = 0x1A;
}

DosTextReader::~DosTextReader() { close(); }

bool DosTextReader::open(const std::string& name) {
  close();
  at_end_ = failed_ = false;
  const platform::FoundFile found = platform::find_file(name);
  if (found.status != platform::FoundFile::Status::kFound) return false;
  // A device or a pipe could block or never end; only files are read. The
  // open itself must not wait for a pipe's writer.
  const int fd = ::open(found.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return false;
  }
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    return false;
  }
  return true;
}

void DosTextReader::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

int DosTextReader::next_byte() {
  if (!file_ || at_end_) return EOF;
  int c = std::getc(file_);
  if (c == '\r') {
    const int after = std::getc(file_);
    if (after == '\n') return '\n';
    if (after != EOF) std::ungetc(after, file_);
  }
  if (c == EOF) {
    if (std::ferror(file_)) failed_ = true;
    at_end_ = true;
    return EOF;
  }
  if (c == kCtrlZ) {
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
