// One of our programs run as a script runs it, in an empty directory of its
// own: standard input from /dev/null, output and error into files, so that
// nothing it does can find a terminal.
#pragma once

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace job_usage_test {

struct Ran {
  int status = -1;                // as a shell gives it; -1: it did not start
  std::string out, err;           // all of standard output and error
  std::vector<std::string> made;  // what it left in its directory
};

inline Ran run_in_empty_dir(const std::string& program, const std::vector<std::string>& args) {
  test_support::ScratchDir dir("kep-job-usage");
  const std::string cwd = dir.file("cwd");
  std::filesystem::create_directory(cwd);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  Ran ran;
  const pid_t pid = test_support::spawn_program(argv, dir.file("out"), dir.file("err"), cwd);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return ran;
  ran.status = test_support::shell_status(status);
  ran.out = dir.get("out");
  ran.err = dir.get("err");
  for (const auto& made : std::filesystem::directory_iterator(cwd)) ran.made.push_back(made.path().filename());
  return ran;
}

}  // namespace job_usage_test
