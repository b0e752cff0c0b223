// The drivesim command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drivesim/drive.h"

namespace drivesim {

struct ProgramOptions {
  std::string link;          // the symbolic link to the pseudo-terminal
  DriveOptions drive;
  bool pacing = true;        // replies leave at 10 bit times per byte
  std::string flash_file;    // the first axis's flash; other axes add ".axisN"
  std::string eeprom_file;   // the parameters stored with ST, all axes
  bool trace = false;        // the line's trace: every byte in and out, with times
  std::string trace_file;    // where; empty: standard error
};

struct ParsedOptions {
  std::optional<ProgramOptions> options;  // set when the line is good and not --help
  bool help = false;
  bool version = false;  // --version: print the version and end
  std::string error;  // set when the line is refused
};

ParsedOptions parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace drivesim
