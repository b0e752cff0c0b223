// File names as the operator types them. DOS did not care about letter case,
// and the files technicians copy around were written there: every part of a
// name that does not exist as typed is looked up in its directory without
// regard to case. Both programs find their files this way.
#pragma once

#include <string>

namespace platform {

// The name as this system's paths spell it: the backslashes that separate
// DOS directories become slashes, and trailing blanks, which DOS ignored and
// a typed line easily keeps, are dropped.
std::string posix_path(const std::string& typed);

struct FoundFile {
  enum class Status { kFound, kNotFound, kAmbiguous };
  Status status = Status::kNotFound;
  // kFound: the entry to use. kNotFound: where a file of that name would be
  // made, its directories as found and the rest as typed (the system's reason
  // for a failed open comes from there). kAmbiguous: empty.
  std::string path;
};

// The existing file that `name` stands for (read as posix_path spells it):
// itself when it exists as typed; otherwise, part by part, the part as typed
// when it exists, else the one entry of its directory that equals it without
// regard to ASCII letter case. Several such entries in one directory are
// ambiguous: no guess.
FoundFile find_file(const std::string& name);

}  // namespace platform
