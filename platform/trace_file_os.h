// What the line's trace asks of the system for its file: posix/trace_file_os.cpp
// and win32/trace_file_os.cpp each provide these for their own. The file
// is a C runtime descriptor on both.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace platform::trace_file_os {

// `path` opened for writing, created or emptied, with writes that never wait
// for a reader; -1 and `reason` (in words for the operator) when it is
// refused or cannot be.
int open_for_trace(const std::string& path, std::string& reason);

// `run` on a thread of its own that takes none of the program's signals.
std::thread start_writer(std::function<void()> run);

// Where the writer's thread waits for its file to take bytes, and how the
// owner's thread wakes it from there (the end has come, with a deadline).
class RoomWait {
 public:
  // Throws std::system_error when the wake cannot be made.
  RoomWait();
  ~RoomWait();
  RoomWait(const RoomWait&) = delete;
  RoomWait& operator=(const RoomWait&) = delete;

  enum class Result { kRoom, kWoken, kDeadline };
  // Until `fd` takes bytes (or refuses them: the write then says why),
  // wake() is called, or `deadline` has passed (none: no deadline).
  Result wait(int fd, std::optional<std::chrono::steady_clock::time_point> deadline);
  void wake();

 private:
  int wake_read_ = -1, wake_write_ = -1;  // a pipe, on POSIX
};

// What a file with room takes in one write without waiting: a pipe or FIFO
// that polls writable has at least this much free (PIPE_BUF on Linux).
constexpr size_t kWriteWithoutWaiting = 4096;

// Writes at most `n` bytes; how many, or -1 with the reason in errno
// (EAGAIN: no room after all).
long write_some(int fd, const char* bytes, size_t n);

void close_file(int fd);

// `t` as a UTC calendar time.
std::tm utc_time(std::time_t t);

}  // namespace platform::trace_file_os
