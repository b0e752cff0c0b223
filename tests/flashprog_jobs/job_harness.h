// A flash job run whole in one process: its command line through
// run_job_command, the line to drivesim's drive in process (SimLink), the
// test host's clock, which moves only while the job sleeps, and standard
// output and error caught. LinesHarness: several drives, each on a line of
// its own (/dev/sim0, /dev/sim1, ...), on the one host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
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

// Runs `args` to the end on `platform` (given to the job when it asks),
// with standard output and error caught; `io` says what standard error is.
inline JobRun run_job(const std::vector<std::string>& args, flashprog::jobs::JobConsole io,
                      const flashprog::jobs::JobPlatform& platform) {
  JobRun r;
  io.out = [&r](std::string_view s) { r.out += s; };
  io.err = [&r](std::string_view s) { r.err += s; };
  std::optional<flashprog::jobs::JobPlatform> given;
  r.code = flashprog::jobs::run_job_command(args, io, [&]() -> flashprog::jobs::JobPlatform& {
    r.line_asked = true;
    given.emplace(platform);
    return *given;
  });
  return r;
}

struct JobHarness {
  explicit JobHarness(drivesim::DriveOptions options = {})
      : link(host.clock, std::move(options)), platform{link.opener(), host.clock, host, host} {
    host.on_pump = [this] { return link.pump(); };
  }

  // Runs `args` to the end; `waiter` in place of the host's own.
  JobRun run(const std::vector<std::string>& args, platform::Waiter* waiter = nullptr) {
    flashprog::jobs::JobConsole io;
    io.err_is_terminal = err_is_terminal;
    if (opener) platform.open_serial = opener;
    platform::MicrosecondClock& seconds_clock = fine_clock ? *fine_clock : host;
    return run_job(args, io,
                   flashprog::jobs::JobPlatform{platform.open_serial, host.clock, seconds_clock, waiter ? *waiter : host});
  }

  testsupport::TestHost host;
  testsupport::SimLink link;
  flashprog::jobs::JobPlatform platform;
  platform::SerialOpener opener;  // set: used in place of the simulated line
  platform::MicrosecondClock* fine_clock = nullptr;  // set: the seconds measured on it, not the host's
  bool err_is_terminal = false;
};

struct LinesHarness {
  explicit LinesHarness(std::vector<drivesim::DriveOptions> drives) {
    for (drivesim::DriveOptions& o : drives) {
      links.push_back(std::make_unique<testsupport::SimLink>(host.clock, std::move(o)));
      openers.push_back(links.back()->opener());
    }
    host.on_pump = [this] {
      bool news = false;
      for (auto& l : links) news = l->pump() || news;
      return news;
    };
  }

  static std::string device(size_t n) { return "/dev/sim" + std::to_string(n); }
  drivesim::Drive& drive(size_t n) { return links[n]->drive(); }

  // Runs `args` to the end; `waiter` in place of the host's own.
  JobRun run(const std::vector<std::string>& args, platform::Waiter* waiter = nullptr) {
    auto open = [this](const std::string& path, const platform::LineSettings& settings) {
      for (size_t n = 0; n < openers.size(); ++n)
        if (path == device(n)) return openers[n](path, settings);
      platform::OpenResult none;
      none.error = path + ": No such file or directory";
      return none;
    };
    return run_job(args, io, flashprog::jobs::JobPlatform{open, host.clock, host, waiter ? *waiter : host});
  }

  testsupport::TestHost host;
  std::vector<std::unique_ptr<testsupport::SimLink>> links;
  std::vector<platform::SerialOpener> openers;
  flashprog::jobs::JobConsole io;  // what standard error is (out and err are caught)
};

}  // namespace jobstest
