// The drive's non-volatile memories on disk: flash images and the EEPROM
// file. Errors are thrown as std::runtime_error naming the file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "drivesim/application.h"

namespace drivesim {

class Drive;

// The flash file of an axis: the base name for the first axis, ".axisN" added for the others.
std::string flash_file_for(const std::string& base, int axis, bool first_axis);

// A missing or empty file is erased flash; any size but 0 or 1 MiB is
// refused, so that a file given by mistake is never overwritten.
std::vector<uint8_t> read_flash_file(const std::string& path);
void write_flash_file(const std::string& path, const std::vector<uint8_t>& image);

// The EEPROM of every axis as text: '#' comments, then "axis parameter value"
// lines in decimal. Axes not simulated in this run are kept as they were.
class EepromFile {
 public:
  explicit EepromFile(std::string path) : path_(std::move(path)) {}
  // Reads the file (a missing one is fine) and loads what it holds into the drive.
  void load_into(Drive& drive);
  // Takes the drive's EEPROM contents and writes the file.
  void save_from(const Drive& drive);

 private:
  std::string path_;
  std::map<int, ParamTable> axes_;
};

// Writes through a temporary file in the same directory and renames it, so
// that a crash never leaves half a file.
void write_file_atomically(const std::string& path, const std::string& contents);

}  // namespace drivesim
