// The three programs as built, and the options their --help names: what the
// manual pages, the completion and the Markdown guides are held to.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "tests/package/process.h"

namespace package_test {

struct Program {
  std::string name, binary;
};
inline const Program kPrograms[] = {{"4700U", PROGRAM_4700U}, {"TARN", PROGRAM_TARN}, {"drivesim", PROGRAM_DRIVESIM}};

// The options a help text names: GNU-style ones whole (--device, -h), the
// DOS-style ones by their fixed part (/COM of /COMn, /DEV= of /DEV=path).
inline std::set<std::string> options_in_help(const std::string& help) {
  std::set<std::string> found;
  static const std::regex gnu(R"((?:^|[\s\[|,(])(--?[a-z][a-z-]*))");
  static const std::regex dos(R"((?:^|[\s\[])(/[A-Z]+=?))");
  for (const std::regex* re : {&gnu, &dos})
    for (auto it = std::sregex_iterator(help.begin(), help.end(), *re); it != std::sregex_iterator(); ++it)
      found.insert((*it)[1].str());
  return found;
}

inline std::string help_of(const Program& p) {
  const Ran ran = run({p.binary, "--help"});
  EXPECT_EQ(ran.status, 0) << p.name << " --help: " << ran.err;
  return ran.out;
}

}  // namespace package_test
