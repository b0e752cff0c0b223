// File names as the operator types them. DOS did not care about letter case,
// and the files technicians copy around were written there: a name that does
// not exist as typed is looked up in its directory without regard to case.
#pragma once

#include <string>

namespace configurator {

struct FoundFile {
  enum class Status { kFound, kNotFound, kAmbiguous };
  Status status = Status::kNotFound;
  std::string path;  // the entry to use when found
};

// The existing file that `name` stands for: itself when it exists as typed,
// else the one entry of its directory that equals its last component without
// regard to ASCII letter case. Several such entries are ambiguous: no guess.
FoundFile find_file(const std::string& name);

}  // namespace configurator
