// A private working directory for one test, where the program finds and
// writes its files by their bare names; removed with everything in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace configurator {

class WorkingDir {
 public:
  WorkingDir() {
    std::string name = (std::filesystem::temp_directory_path() / "cfg-test-XXXXXX").string();
    if (!mkdtemp(name.data()) || !getcwd(here_, sizeof here_) || chdir(name.c_str()) != 0)
      ADD_FAILURE() << "no private directory";
    path_ = name;
  }
  ~WorkingDir() {
    if (chdir(here_) != 0) ADD_FAILURE() << "cannot return to " << here_;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkingDir(const WorkingDir&) = delete;
  WorkingDir& operator=(const WorkingDir&) = delete;

  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  bool holds(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }

 private:
  char here_[4096] = "";
  std::string path_;
};

}  // namespace configurator
