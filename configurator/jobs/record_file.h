// A record written as it grows (the watch's -o FILE), so that it is kept
// however the watch ends: Ctrl-C, a kill, the machine going down.
//
// It starts as a new file beside the one named (SafeFileWriter), so that a
// name that cannot be written is found before anything is sent, and an old
// file of that name stays as it was until the record holds something worth
// keeping (a value: a watch that never got one ends without a record).
// keep() then puts it in place of the old one in one step, on the disk;
// every line after it is added whole and handed to the system at once, and
// sync() puts them on the disk now and then. A write that fails ends the
// record: the file is cut back to its last whole line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/safe_file_writer.h"

namespace configurator::jobs {

class RecordFile {
 public:
  RecordFile() = default;
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // False, with error() saying why, when the file cannot be made there.
  bool open(const std::string& name);
  // Whole lines; false, with error() saying why, when they could not be written.
  bool append(std::string_view lines);
  // Puts the record in its place, from now on; false, with error() saying why, when it cannot be.
  bool keep();
  // What was added, on the disk.
  bool sync();
  // Synced and closed. Before keep() nothing is written, and an old file
  // of the name stays.
  bool close();

  // The file as named, in the letter case found.
  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  // The record stands under its name.
  bool in_place() const { return in_place_; }

 private:
  bool fail(const std::string& why);

  platform::SafeFileWriter first_;
  std::FILE* file_ = nullptr;  // the record in its place, open for adding
  uint64_t size_ = 0;          // of its whole lines
  bool in_place_ = false;
  std::string name_, target_, error_;
};

}  // namespace configurator::jobs
