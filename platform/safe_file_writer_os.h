// What SafeFileWriter asks of the system: safe_file_writer_posix.cpp and
// win32/safe_file_writer_win32.cpp each provide these for their own. A call that
// fails leaves the reason in errno.
#pragma once

#include <cstdio>
#include <string>

namespace platform::safe_file_os {

// The file to replace for the non-empty path find_file gave, or empty when
// it is refused: not a regular file, or no name a file could have.
std::string replaceable_target(const std::string& path);

// The temporary file numbered `number` beside `target`.
std::string temp_name(const std::string& target, unsigned number);

// Creates `temp` for writing unless some file has that name (then `taken`).
// On POSIX it gets the mode and owner of the target when that exists.
std::FILE* create_new(const std::string& temp, const std::string& target, bool& taken);

// Puts the flushed bytes of `file` on the disk.
bool sync_to_disk(std::FILE* file);

bool replace_target(const std::string& temp, const std::string& target);
void remove_temp(const std::string& temp);

// Whatever else makes a done replace last (POSIX: its directory's fsync).
void after_replace(const std::string& target);

}  // namespace platform::safe_file_os
