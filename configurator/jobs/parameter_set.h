// A configuration file as --restore and --diff take it: read by the rules
// of F3 (the same line reader), but a file that F3 would take half-way is
// refused, naming the line: a parameter line whose number or value has no
// digits, a number outside 0..95 (no other parameter is ever sent), a value
// that is no 16-bit number, a parameter given twice, or no parameter at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace configurator::jobs {

struct ParameterSet {
  std::string title;                             // without the line feed
  std::vector<std::pair<int, int16_t>> values;   // in parameter order
};

struct ReadSet {
  std::optional<ParameterSet> set;
  std::string error;  // names the file, and the line where there is one
};

ReadSet read_parameter_set(const std::string& path);

// The parameters the drive measures itself (revolutions, status, alarms,
// temperature, current, speed, position): backed up, never written back
// nor compared.
bool is_measured(int param);

}  // namespace configurator::jobs
