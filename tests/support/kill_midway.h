// A piece of work killed with SIGKILL in the middle, as a crash or
// `kill -9` ends a program: for what it leaves behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/safe_file_writer.h"

namespace test_support {

// Runs `work` in a child process and kills the child once `work` has called
// the `midway` it is given (which waits there for the end). False when the
// child ended without getting that far.
inline bool kill_midway(const std::function<void(const std::function<void()>& midway)>& work) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    work([&] {
      const char here = 'y';
      if (write(ready[1], &here, 1) != 1) _exit(1);
      for (;;) pause();
    });
    _exit(0);
  }
  close(ready[1]);
  char here = 'n';
  const bool got_there = pid > 0 && read(ready[0], &here, 1) == 1;
  close(ready[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  return got_there;
}

// A writer of `name` killed after its first bytes: its temporary file stays.
inline bool kill_a_writer_of(const std::string& name) {
  return kill_midway([&](const std::function<void()>& midway) {
    platform::SafeFileWriter out;
    if (!out.open(name)) return;
    out.write("half a file");
    midway();
  });
}

}  // namespace test_support
