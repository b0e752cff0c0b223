/*
 * Turns a typed DOS-style name into the path of an existing entry. The name is respelled first,
 * then tried exactly, and only when that fails is its directory read for entries differing in
 * case. The directory part itself must match exactly.
 */
#include "configurator/file_lookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace configurator {

namespace {

// Folds ASCII letters only, independent of the locale; other bytes must be equal, and both names
// must end together.
bool same_ignoring_case(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

std::string posix_path(const std::string& typed) {
  std::string path = typed;
  path.erase(path.find_last_not_of(' ') + 1);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

FoundFile find_file(const std::string& typed) {
  const std::string name = posix_path(typed);
  FoundFile result;
  if (name.empty()) return result;
  struct stat st;
  // lstat does not follow links, so a dangling link counts as found. An exact match wins even
  // beside other spellings.
  if (lstat(name.c_str(), &st) == 0) {
    result.status = FoundFile::Status::kFound;
    result.path = name;
    return result;
  }

  // "SUB/a.cfg" gives directory "SUB", prefix "SUB/" and base "a.cfg"; "/a.cfg" needs "/" spelled
  // out, as the part before its slash is empty.
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
  const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return result;

  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return result;
  int matches = 0;
  while (const dirent* e = readdir(d.get())) {
    if (!same_ignoring_case(base, e->d_name)) continue;
    // Counting goes on after the first match, since a second one makes the name ambiguous.
    if (++matches == 1) result.path = prefix + e->d_name;
  }
  if (matches == 1) {
    result.status = FoundFile::Status::kFound;
  } else if (matches > 1) {
    result.status = FoundFile::Status::kAmbiguous;
    result.path.clear();
  }
  return result;
}

}  // namespace configurator
