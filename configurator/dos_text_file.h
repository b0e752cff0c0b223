// Text files as DOS left them: lines end with CR LF on disk and are seen as
// one line feed, and a Ctrl-Z ends the file. Lines keep at most 79 bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/regular_file.h"

namespace configurator {

inline constexpr int kMaxLineKept = 79;

class DosTextReader {
 public:
  DosTextReader() = default;
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  // Opens the regular file the operator named (letter case as on DOS); when
  // it cannot, why_not() says why, as the operator reads it.
  bool open(const std::string& name);
  const std::string& why_not() const { return why_not_; }
  // Reads the next line, up to and including its line feed, into `line`
  // (at least kMaxLineKept + 1 bytes): the first 79 bytes are kept and
  // terminated, the rest of a longer line is read and dropped. False at the
  // end of the file, when nothing was left to read.
  bool read_line(char* line);
  // A read error, as opposed to the end of the file.
  bool failed() const { return failed_; }
  void close() { file_.reset(); }

 private:
  int next_byte();  // CR LF as LF; EOF at a Ctrl-Z or the end

  platform::FilePtr file_;
  std::string why_not_;
  bool at_end_ = false;
  bool failed_ = false;
};

// Bytes of a text for the disk: every line feed becomes CR LF.
std::string dos_lines(std::string_view text);

}  // namespace configurator
