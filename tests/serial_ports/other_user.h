// Whether another user may run a program of ours.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ports_test {

// Whether a user who owns none of it may run `path`: every directory on the
// way searchable by others, the file executable by them.
inline bool others_may_run(const std::string& path) {
  struct stat st {};
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (::stat(path.substr(0, slash).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
}

}  // namespace ports_test
