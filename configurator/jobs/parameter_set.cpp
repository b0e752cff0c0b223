/*
 * Reads a parameter file line by line into a set of numbered 16-bit values, and stops at the first
 * parameter line it cannot accept. The set is built apart and moved into the result only after the
 * last check, so a failed read carries an error text and no half-filled set.
 */
#include "configurator/jobs/parameter_set.h"

#include <algorithm>
#include <cstring>

#include "configurator/config_file.h"
#include "configurator/dos_text_file.h"
#include "configurator/tables.h"

namespace configurator::jobs {

bool is_measured(int param) { return param == 52 || (param >= 64 && param <= 69); }

ReadSet read_parameter_set(const std::string& path) {
  ReadSet result;
  DosTextReader reader;
  if (!reader.open(path)) {
    result.error = path + ": cannot open the file: " + reader.why_not();
    return result;
  }
  ParameterSet set;
  char line[kMaxLineKept + 1];
  int number = 0;
  auto refuse = [&](const std::string& why) {
    result.error = path + ": line " + std::to_string(number) + ": " + why;
    return result;
  };
  std::vector<bool> seen(kBulkCount, false);
  while (reader.read_line(line)) {
    // Every line counts, also those skipped below, so that an error names the line's place in the
    // file.
    ++number;
    const ConfigLine read = read_config_line(line);
    if (read.kind == ConfigLine::Kind::kTitle) {
      if (read.title) {
        set.title = read.title;
        if (!set.title.empty() && set.title.back() == '\n') set.title.pop_back();
      }
      continue;
    }
    if (read.kind != ConfigLine::Kind::kParameter) continue;
    if (!read.number_has_digits) return refuse("no parameter number after .P");
    // This check has to come before `seen` is indexed with the number.
    if (read.number < 0 || read.number >= kBulkCount)
      return refuse("parameter " + std::to_string(read.number) + " is not one of 0..95");
    if (!read.value_has_digits) return refuse("no value for parameter " + std::to_string(read.number));
    // Signed and unsigned spellings are both accepted and stored as the same 16 bits: 65535
    // becomes -1, and 40000 becomes -25536.
    if (read.value < -32768 || read.value > 65535)
      return refuse("value " + std::to_string(read.value) + " of parameter " + std::to_string(read.number) +
                    " is no 16-bit number");
    if (seen[read.number]) return refuse("parameter " + std::to_string(read.number) + " is given twice");
    seen[read.number] = true;
    set.values.emplace_back(static_cast<int>(read.number),
                            static_cast<int16_t>(static_cast<uint16_t>(read.value)));
  }
  if (reader.failed()) {
    result.error = path + ": the file cannot be read";
    return result;
  }
  if (set.values.empty()) {
    result.error = path + ": no parameter line (.P) in the file";
    return result;
  }
  // Callers get the values by ascending parameter number, whatever their order in the file;
  // duplicates were refused, so the value never decides the order.
  std::sort(set.values.begin(), set.values.end());
  result.set = std::move(set);
  return result;
}

}  // namespace configurator::jobs
