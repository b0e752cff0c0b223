// A private directory for one test of the jobs, removed with everything in it.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace cfgjobs_test {

// The object owns the directory from construction to destruction. Files are named relative to it.
class JobDir {
 public:
  JobDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "cfgjobs-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer, and
    // path_ can be set only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~JobDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the directory while the other object still used it.
  JobDir(const JobDir&) = delete;
  JobDir& operator=(const JobDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, so the file is closed when the statement ends. Binary mode keeps
    // "\r\n" as given.
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const { return read(file(name)); }
  bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename());
    // Directory order is unspecified. Sorting goes by character, so "D12.CFG" comes before
    // "D3.CFG".
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file that cannot be opened reads as empty; has tells the two apart.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string path_;
};

}  // namespace cfgjobs_test
