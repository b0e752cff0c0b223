// The GNU-style command line of the flash jobs (TARN --program ..., used
// when the first argument starts with "-").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace flashprog::jobs {

enum class JobKind { kProgram, kVerify, kRead, kMonitorVersion, kVersion, kHelp };

// One line a job runs on: its device, speed and axis, and (--read) the
// file it writes, {line} filled in.
struct JobLine {
  std::string device;
  uint32_t baud = 9600;
  int axis = 1;
  std::string output;
};

struct JobOptions {
  JobKind kind = JobKind::kHelp;
  std::string file;                 // --program / --verify: the firmware file
  bool verify_after = false;        // --program with --verify
  bool boot = false;                // --boot: start the user program at the end
  std::optional<uint32_t> address;  // --address: the file is a raw binary placed there
  uint32_t read_from = 0;           // --read FROM:TO, the bytes [FROM, TO)
  uint32_t read_to = 0;
  std::string output;               // -o: .hex or .bin
  std::string device;               // --device, or the device of --port
  uint32_t baud = 9600;
  int axis = 1;
  bool quiet = false;
  bool json = false;
  // Every line the job runs on, the first as device, baud, axis and output
  // above: one, or several (--device again, a --port list, --lines FILE).
  std::vector<JobLine> lines;
  bool stop_on_error = false;  // with several lines: one that fails stops the others
};

struct ParsedJob {
  std::optional<JobOptions> options;  // set when the line is good
  std::string error;                  // why it is not
};

ParsedJob parse_job_options(const std::vector<std::string>& args);

// The device that --port N stands for, as the interactive program opens /COMn.
std::string port_device(int port);

// True when `name` ends in `ext` (".hex"), whatever the letter case.
bool has_extension(const std::string& name, const std::string& ext);

std::string job_usage();

}  // namespace flashprog::jobs
