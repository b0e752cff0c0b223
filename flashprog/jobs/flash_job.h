// One flash job from its options to its result: the firmware file read
// whole, the line opened, the monitor reached (reset, monitor request, and a
// version reply that proves it), then the blocks programmed, read back or
// read out, each with its retries.
// Nothing is drawn: progress goes to a Progress, the result is returned for
// the caller to print as text or JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flashprog/jobs/firmware_image.h"
#include "flashprog/jobs/job_options.h"
#include "flashprog/jobs/progress.h"
#include "platform/microsecond_clock.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace flashprog::jobs {

// How often a step is tried before the job gives up.
inline constexpr int kMonitorTries = 3;  // reset and monitor request
inline constexpr int kBlockTries = 4;    // a block frame
inline constexpr int kReadTries = 8;     // a block read: its reply is long, so noise hits it most
inline constexpr int kVersionTries = 3;  // the version order, after each ACK to the monitor request
// After the reset, the monitor request is repeated once a tick for this long.
inline constexpr int32_t kMonitorWindowTicks = 37;  // 2 s
// From the end of a block frame to its ACK or NAK.
inline constexpr int32_t kAckTicks = 37;
// The differences a result names.
inline constexpr size_t kDifferencesNamed = 8;

struct Difference {
  uint32_t address = 0;
  uint8_t file = 0;
  uint8_t flash = 0;
};

struct JobResult {
  JobKind kind = JobKind::kProgram;
  int exit_status = 0;
  std::string error;    // empty when everything succeeded
  std::string summary;  // what was done, one line

  std::string device;
  uint32_t baud = 0;
  int axis = 0;
  std::string file;
  std::optional<StartAddress> start;  // given by the file, not sent
  std::optional<uint32_t> lowest, highest;  // the addresses the file gives

  int blocks = 0;  // blocks the job works on
  uint64_t bytes = 0;   // their bytes (128 each), the 0xFF fill included
  int blocks_programmed = 0;
  int blocks_verified = 0;
  int blocks_read = 0;
  bool verified = false;  // every block read back and found equal
  bool booted = false;
  int retries = 0;        // orders sent again: block frames, reads, version orders
  int differing_blocks = 0;
  uint64_t differing_bytes = 0;
  std::vector<Difference> differences;  // the first kDifferencesNamed
  std::string monitor_version;
  std::string output;  // --read: the file written
  int signal = 0;
  bool stopped = false;  // stopped because another line failed (--stop-on-error)

  struct Seconds {  // measured to the microsecond
    double monitor = 0, program = 0, verify = 0, read = 0, total = 0;
  } seconds;
};

struct JobEnvironment {
  platform::SerialOpener open_serial;
  platform::Waiter& waiter;
  platform::TickClock& clock;
  platform::MicrosecondClock& fine_clock;  // what the result's seconds are measured on
  Progress& progress;
  // --program and --verify: the options' file as already read and found
  // good; null: the job reads it itself.
  const FirmwareImage* image = nullptr;
};

// Runs the job of `options` (not --help or --version). A signal that ends a
// wait (platform::TerminationRequested) ends the job with its own code. A
// stop because another line failed (platform::LineTaskStopped) ends it with
// that line's code, but only once the block frame being sent is answered:
// no block is left half sent.
JobResult run_flash_job(const JobOptions& options, JobEnvironment env);

// The firmware file of `options` read whole: Intel HEX, or a raw binary
// with --address. The error names the file and, where it can, the line.
ImageRead load_firmware(const JobOptions& options);

}  // namespace flashprog::jobs
