// A flash job run whole in one process: its command line through
// run_job_command, the line to drivesim's drive in process (SimLink), the
// test host's clock, which moves only while the job sleeps, and standard
// output and error caught.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "flashprog/jobs/run_jobs.h"
#include "tests/support/firmware_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace jobstest {

using test_support::random_bytes;

struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("tarn-jobs-test") {}
};

struct JobRun {
  int code = -1;
  std::string out, err;
  bool line_asked = false;  // the job got as far as asking for the line
};

struct JobHarness {
  explicit JobHarness(drivesim::DriveOptions options = {})
      : link(host.clock, std::move(options)), platform{link.opener(), host.clock, host, host} {
    host.on_pump = [this] { return link.pump(); };
  }

  // Runs `args` to the end; `waiter` in place of the host's own.
  JobRun run(const std::vector<std::string>& args, platform::Waiter* waiter = nullptr) {
    JobRun r;
    flashprog::jobs::JobConsole io;
    io.out = [&r](std::string_view s) { r.out += s; };
    io.err = [&r](std::string_view s) { r.err += s; };
    io.err_is_terminal = err_is_terminal;
    std::optional<flashprog::jobs::JobPlatform> other;
    if (opener) platform.open_serial = opener;
    platform::MicrosecondClock& seconds_clock = fine_clock ? *fine_clock : host;
    r.code = flashprog::jobs::run_job_command(args, io, [&]() -> flashprog::jobs::JobPlatform& {
      r.line_asked = true;
      other.emplace(flashprog::jobs::JobPlatform{platform.open_serial, host.clock, seconds_clock,
                                                 waiter ? *waiter : host});
      return *other;
    });
    return r;
  }

  testsupport::TestHost host;
  testsupport::SimLink link;
  flashprog::jobs::JobPlatform platform;
  platform::SerialOpener opener;  // set: used in place of the simulated line
  platform::MicrosecondClock* fine_clock = nullptr;  // set: the seconds measured on it, not the host's
  bool err_is_terminal = false;
};

}  // namespace jobstest
