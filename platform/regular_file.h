// Files the operator names are read only when they are regular files. A
// directory holds no lines; a pipe would hold the program in open() until
// someone writes, and a device (the terminal, a serial line) would be read as
// if it were the file, its keys or the drive's bytes taken for text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct OpenedFile {
  FilePtr stream;       // open for reading, or null
  std::string why_not;  // when stream is null: the reason, as the operator reads it
};

// The regular file that `typed` stands for, found as find_file finds it,
// whatever the letter case. What the name leads to is looked at before it is
// opened, and what was opened is looked at again; the open cannot block.
OpenedFile open_regular_file(const std::string& typed);

}  // namespace platform
