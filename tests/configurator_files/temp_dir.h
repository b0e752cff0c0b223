// The files tests' private directory and their fixture files.
#pragma once

#include <string>

#include "tests/support/scratch_dir.h"

namespace cfgfiles_test {

struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("cfgfiles") {}
};

inline std::string fixture(const std::string& name) {
  return TempDir::read_file(std::string(CFGFILES_FIXTURES) + "/" + name);
}

}  // namespace cfgfiles_test
