// Runs a configurator pass by pass in a whole-program test.
#pragma once

#include <functional>

#include "configurator/configurator.h"
#include "tests/support/test_host.h"

namespace configurator {

// Passes until `done` holds; false if the program ended, has nothing left to
// wait for (offline, no key to come) or it took more than `max_passes`.
inline bool run_passes_until(Configurator& cfg, const std::function<bool()>& done, int max_passes) {
  try {
    for (int i = 0; i < max_passes; ++i) {
      if (done()) return true;
      if (!cfg.pass()) return done();
    }
  } catch (const testsupport::HostIdle&) {
    return done();
  }
  return false;
}

}  // namespace configurator
