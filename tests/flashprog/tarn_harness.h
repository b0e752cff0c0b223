// TARN as a whole program in the test host, on a line to the fake monitor.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "flashprog/tarn.h"
#include "tests/flashprog/fake_monitor.h"
#include "tests/support/test_host.h"

namespace tarntest {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string write(const std::string& name, const std::string& content) const {
    std::string p = (path_ / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TarnHarness {
  explicit TarnHarness(std::vector<std::string> args = {})
      : h{host.console, host, host.clock, host, host, monitor.opener()},
        tarn(h, flashprog::split_program_args(args)) {
    host.on_pump = [this] { return monitor.pump(); };
  }

  // Runs the program until it waits for a key that is not scripted; true
  // when it ended by itself ("Q").
  bool run() {
    try {
      if (!started) {
        started = true;
        if (!tarn.start()) return true;
      }
      while (tarn.loop_turn()) {
      }
      return true;
    } catch (const testsupport::HostIdle&) {
      return false;
    }
  }

  // The message area as text, rows 8 to 25, trailing blanks dropped.
  std::string screen(int from = 1, int to = 25) const {
    std::string s;
    for (int r = from; r <= to; ++r) {
      std::string row = host.row(r);
      row.erase(row.find_last_not_of(' ') + 1);
      s += row + "\n";
    }
    return s;
  }

  testsupport::TestHost host;
  FakeMonitor monitor;
  platform::Host h;
  flashprog::Tarn tarn;
  bool started = false;
};

}  // namespace tarntest
