// What SafeFileWriter asks of the system: posix/safe_file_writer_os.cpp and
// win32/safe_file_writer_os.cpp each provide these for their own. A call that
// fails leaves the reason in errno.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::safe_file_os {

// The file to replace for the non-empty path find_file gave, or empty when
// it is refused: not a regular file, or no name a file could have.
std::string replaceable_target(const std::string& path);

// The name, without its directory, of the temporary file numbered `number`:
// eight lower-case hex digits between a fixed head and ".tmp".
std::string temp_leaf(unsigned number);
// Whether `leaf` is a name temp_leaf() gives (defined once for both systems).
bool is_temp_leaf(const std::string& leaf);

// The temporary file numbered `number` beside `target`.
std::string temp_name(const std::string& target, unsigned number);

// Creates `temp` for writing unless some file has that name (then `taken`),
// and holds it as being written until it is closed, so that
// remove_stale_temps() leaves it alone. On POSIX it gets the mode and owner
// of the target when that exists.
std::FILE* create_new(const std::string& temp, const std::string& target, bool& taken);

// Removes the temporary files beside `target` that no writer holds any more,
// those of a writer that was killed: only regular files of ours under
// names is_temp_leaf() knows, never through a link. Best effort: what
// cannot be removed stays, silently.
void remove_stale_temps(const std::string& target);

// Sets aside room on the disk for `bytes` in the new, still empty `file`,
// which then has that size; its position stays at the start.
bool reserve(std::FILE* file, uint64_t bytes);
// Cuts the flushed `file` to `bytes`, dropping what reserve() gave beyond.
bool cut_to(std::FILE* file, uint64_t bytes);

// Puts the flushed bytes of `file` on the disk.
bool sync_to_disk(std::FILE* file);

// Renames `temp` over `target`. The temp is still open: its writer holds it
// until the rename is done.
bool replace_target(const std::string& temp, const std::string& target);
void remove_temp(const std::string& temp);

// Whatever else makes a done replace last (POSIX: its directory's fsync).
void after_replace(const std::string& target);

}  // namespace platform::safe_file_os
