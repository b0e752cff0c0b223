// build/drivesim as a child process of the test: started on a link, stopped
// with SIGTERM (which saves its flash image).
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace test_support {

class DrivesimProcess {
 public:
  DrivesimProcess(const std::string& exe, const std::string& link, std::vector<std::string> extra) : link_(link) {
    std::vector<std::string> args{exe, "--link", link};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn_program(args);
    if (pid_ < 0) throw std::runtime_error("cannot start " + exe);
    // The link appears once the line is ready.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(link_)) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("drivesim made no link " + link_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~DrivesimProcess() { stop(); }
  DrivesimProcess(const DrivesimProcess&) = delete;
  DrivesimProcess& operator=(const DrivesimProcess&) = delete;

  const std::string& link() const { return link_; }

  // SIGTERM and wait: the flash image is saved when this returns. The exit status.
  int stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = shell_status(st);
    return status_;
  }

 private:
  std::string link_;
  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace test_support
