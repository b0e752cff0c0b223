/*
 * Finds the file meant by a name typed with backslashes or in the wrong case, on a file system
 * that tells cases apart. find_file cleans the name with posix_path and tries it as it stands.
 * Failing that, it resolves the path part by part from the left, searching a directory only for a
 * part that does not exist as written.
 */
#include "platform/file_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace platform {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters are folded, whatever the locale; bytes of UTF-8 letters must match
    // exactly.
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a dangling one exists too.
  return ::lstat(path.c_str(), &st) == 0;
}

struct Match {
  int count = 0;
  std::string name;  // the first one
};

// The entries of `dir` ("" for the current directory) that equal `part`
// whatever their case.
Match entries_like(const std::string& dir, std::string_view part) {
  Match m;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  // A directory that cannot be read counts as one without a match.
  if (!d) return m;
  while (const dirent* e = ::readdir(d.get())) {
    if (!same_ignoring_case(part, e->d_name)) continue;
    // Counting goes on past the first match, since find_file must tell one from several.
    if (++m.count == 1) m.name = e->d_name;
  }
  return m;
}

}  // namespace

std::string posix_path(const std::string& typed) {
  std::string path = typed;
  // For a name of spaces only, npos + 1 is 0 and everything is erased.
  path.erase(path.find_last_not_of(' ') + 1);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

FoundFile find_file(const std::string& typed) {
  using Status = FoundFile::Status;
  const std::string name = posix_path(typed);
  if (name.empty()) return {Status::kNotFound, {}};
  if (exists(name)) return {Status::kFound, name};

  // `found` is the part of the name resolved so far, ending in '/' unless empty.
  std::string found = name[0] == '/' ? "/" : "";
  size_t at = 0;
  while (true) {
    while (at < name.size() && name[at] == '/') ++at;
    if (at == name.size()) break;
    const size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = std::string_view(name).substr(at, end - at);
    std::string next = found;
    next += part;
    if (!exists(next)) {
      const Match m = part == "." || part == ".." ? Match{} : entries_like(found, part);
      // The resolved directories stay in front of the rest as typed: "data\new.txt" beside a
      // directory DATA gives "DATA/new.txt".
      if (m.count == 0) return {Status::kNotFound, found + name.substr(at)};
      if (m.count > 1) return {Status::kAmbiguous, {}};
      next = found + m.name;
    }
    found = next;
    if (end < name.size()) found += '/';
    at = end;
  }
  return {Status::kFound, found};
}

}  // namespace platform
