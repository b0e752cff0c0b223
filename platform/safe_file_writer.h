// Replaces a file only once its new contents are completely on disk: the
// bytes go to a temporary file beside it, which is renamed over the old one
// at the end. A full disk or a failed write leaves the old file as it was.
// Both programs write their files through it (4700U's configuration and
// message files and backups, TARN's blocks read from the flash). A writer
// killed midway leaves its temporary file; the next open() in that
// directory removes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter();  // abandons an uncommitted file
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Prepares to write the file the operator named (letter case as for
  // reading). Refused when the name is ambiguous, names something other
  // than a regular file, or no temporary file can be made beside it.
  bool open(const std::string& name);
  // Sets aside room for `bytes` before the first write(), so that a full
  // disk is found now and not at commit(). False, with the temporary file
  // thrown away and error() saying why, when the room is not there.
  bool reserve(uint64_t bytes);
  // Queues bytes; a failure is remembered and reported by commit().
  void write(std::string_view bytes);
  // Flushes, syncs and closes the temporary file and renames it over the
  // target. False, with the target untouched, when any step failed.
  bool commit();
  // Throws the temporary file away.
  void abandon();

  // The file that commit() replaces or creates (a link followed to its file).
  const std::string& target() const { return target_; }
  // The file as named, in the letter case found: what to tell the operator.
  const std::string& name() const { return name_; }
  // Why the last open() or commit() failed, in a few words ("No space left
  // on device", "not a regular file"); empty after a success.
  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why);

  std::FILE* file_ = nullptr;
  std::string target_, temp_, name_;
  bool failed_ = false;
  int write_errno_ = 0;  // the first failed write's
  uint64_t written_ = 0, reserved_ = 0;
  std::string error_;
};

}  // namespace platform
