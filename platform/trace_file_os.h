// What the line's trace asks of the system for its file: trace_file_posix.cpp
// and win32/trace_file_win32.cpp each provide these for their own. The file
// is a C runtime descriptor on both.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace platform::trace_file_os {

// `path` opened for writing, created or emptied; -1 and `reason` (in words
// for the operator) when it is refused or cannot be.
int open_for_trace(const std::string& path, std::string& reason);

// Writes on `fd` from now on wait for the file: the writer's thread may.
void let_writes_wait(int fd);

// `run` on a thread of its own that takes none of the program's signals.
std::thread start_writer(std::function<void()> run);

// Writes at most `n` bytes; how many, or -1 with the reason in errno.
long write_some(int fd, const char* bytes, size_t n);

void close_file(int fd);

// `t` as a UTC calendar time.
std::tm utc_time(std::time_t t);

}  // namespace platform::trace_file_os
