// TARN as a whole program in the test host, on the in-process line to
// drivesim's drive, with the drive's faults as the test sets them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashprog/tarn.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace tarntest {

// A drive already in its flash monitor, as after "M".
inline drivesim::DriveOptions monitor_drive(drivesim::FaultOptions faults = {}) {
  drivesim::DriveOptions o;
  o.start_in_monitor = true;
  o.faults = faults;
  return o;
}

struct SimTarn {
  explicit SimTarn(drivesim::DriveOptions options, std::vector<std::string> args = {"/BD19200"})
      : link(host.clock, std::move(options)),
        h{host.console, host, host.clock, host, host, link.opener()},
        tarn(h, flashprog::split_program_args(args)) {
    host.on_pump = [this] { return link.pump(); };
  }

  // Starts the program if need be and runs it until it waits for a key that
  // is not scripted. False if it ended ("Q") or did not start.
  bool run() {
    try {
      if (!started) {
        started = true;
        if (!tarn.start()) {
          ADD_FAILURE() << tarn.failure();
          return false;
        }
      }
      while (tarn.loop_turn()) {
      }
      return false;
    } catch (const testsupport::HostIdle&) {
      return true;
    }
  }

  // One command with what is typed at its question, at the next tick, then
  // the operator's key `patience` ticks later: it ends a wait that nothing
  // else ends, and is otherwise taken as one more (invalid) command. Returns
  // the screen's rows run together, so that a message wrapped at column 80
  // is found whole.
  std::string step(char key, const std::string& typed = "", int32_t patience = 100'000) {
    const int32_t now = host.clock.now();
    host.press(static_cast<uint8_t>(key), now + 1);
    host.press_text(typed);
    host.press(platform::key::kF1, now + patience);
    run();
    return flat();
  }

  std::string flat() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) s += host.row(r);
    return s;
  }

  std::string screen() const {
    std::string s;
    for (int r = 1; r <= 25; ++r) {
      std::string row = host.row(r);
      row.erase(row.find_last_not_of(' ') + 1);
      s += row + "\n";
    }
    return s;
  }
  bool shows(const std::string& text) const { return flat().find(text) != std::string::npos; }

  testsupport::TestHost host;
  testsupport::SimLink link;
  platform::Host h;
  flashprog::Tarn tarn;
  bool started = false;
};

}  // namespace tarntest
