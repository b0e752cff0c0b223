// File names on Windows: the file system ignores letter case as DOS did, so
// a name is the file it names; only the trailing blanks that DOS ignored go.
#include "platform/file_lookup.h"

#include <windows.h>

namespace platform {

std::string posix_path(const std::string& typed) {
  std::string path = typed;
  path.erase(path.find_last_not_of(' ') + 1);
  return path;
}

FoundFile find_file(const std::string& typed) {
  const std::string name = posix_path(typed);
  if (name.empty()) return {FoundFile::Status::kNotFound, {}};
  if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return {FoundFile::Status::kFound, name};
  return {FoundFile::Status::kNotFound, name};
}

}  // namespace platform
