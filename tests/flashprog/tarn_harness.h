// TARN as a whole program in the test host, on a line to the fake monitor.
#pragma once

#include <memory>
#include <string>

#include "flashprog/tarn.h"
#include "tests/flashprog/fake_monitor.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_host.h"

namespace tarntest {

struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("tarn-test") {}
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
