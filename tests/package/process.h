// Runs a program to its end, as a shell would, and keeps what it said: the
// installed programs, groff, man, bash, cpack, dpkg-deb and lintian.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace package_test {

struct Ran {
  int status = -1;  // exit status; 128 + n when signal n ended it; -1 when it could not start
  std::string out, err;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `argv[0]` is looked for in PATH; `env` entries are added to the
// environment; standard input is /dev/null.
inline Ran run(const std::vector<std::string>& argv, const std::string& cwd = {},
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
  char dir_template[] = "/tmp/kep4700-run-XXXXXX";
  Ran ran;
  if (!mkdtemp(dir_template)) return ran;
  const std::string dir = dir_template, out = dir + "/out", err = dir + "/err";
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (std::string& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execvp(c_args[0], c_args.data());
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = read_all(out);
    ran.err = read_all(err);
  }
  unlink(out.c_str());
  unlink(err.c_str());
  rmdir(dir.c_str());
  return ran;
}

// Whether `program` is found in PATH.
inline bool installed(const std::string& program) {
  return run({"sh", "-c", "command -v \"$0\" >/dev/null", program}).status == 0;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace package_test
