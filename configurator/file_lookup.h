// File names as the operator types them. DOS did not care about letter case,
// and the files technicians copy around were written there: a name that does
// not exist as typed is looked up in its directory without regard to case.
#pragma once

#include <string>

namespace configurator {

// The name as this system's paths spell it: the backslashes that separate
// DOS directories (the prompts accept no '/') become slashes, and trailing
// blanks, which DOS ignored and the prompts leave easily, are dropped.
std::string posix_path(const std::string& typed);

struct FoundFile {
  enum class Status { kFound, kNotFound, kAmbiguous };
  Status status = Status::kNotFound;
  std::string path;  // the entry to use when found
};

// The existing file that `name` stands for (read as posix_path spells it):
// itself when it exists as typed, else the one entry of its directory that
// equals its last component without regard to ASCII letter case. Several
// such entries are ambiguous: no guess.
FoundFile find_file(const std::string& name);

}  // namespace configurator
