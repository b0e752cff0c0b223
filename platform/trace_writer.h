// Text written to a file behind the program's back: the line's trace.
//
// A write to a regular file cannot be made non-blocking (O_NONBLOCK means
// nothing to a disk): a full page cache, a slow USB stick or an NFS server
// that went away holds write() for as long as it likes. The program's thread
// also paces and receives the line, so it only appends to a buffer of fixed
// size under a lock held for a copy, and a thread of the writer's own does
// the writing. When the buffer is full, put() refuses the text at once: the
// trace loses lines, the line loses nothing.
//
// A FIFO or a pipe is written only when it has room, so that a reader that
// holds it open and does not read never holds the writer: at the end the
// writer waits for the file a bounded time, and what the file has not taken
// by then is dropped and counted, and the program ends.
//
// The thread takes no signal: the program's signals reach its own thread
// as before, and a reader of a pipe that went away gives EPIPE, not SIGPIPE.
// What POSIX and Windows do differently (the open, the thread's signals, the
// wait for room) is behind platform/trace_file_os.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/trace_file_os.h"

namespace platform {

class TraceWriter {
 public:
  // Takes `fd` (open for writing, blocking or not) and closes it at the end,
  // which waits at most `wait_at_end` for a file with no room. Throws
  // std::system_error when the thread's wait cannot be set up.
  TraceWriter(int fd, size_t capacity, std::chrono::milliseconds wait_at_end);
  ~TraceWriter();  // finish() with no ending
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Queues `text` (whole lines), all of it or nothing: false when it does
  // not fit in what is left of the buffer, or after finish(). Never waits
  // for the file.
  bool put(std::string_view text);

  // Writes what is queued, then what `ending` makes of the number of lines
  // the file refused by then, and closes the file. A file that has no room
  // is waited for until `wait_at_end` from now; what it has not taken by
  // then is refused. A file that has room is written on (a disk's write may
  // still take its time). `ending` runs on the writer's thread. Idempotent.
  using Ending = std::function<std::string(uint64_t refused_lines)>;
  void finish(Ending ending);

  // Lines the file refused once taken (full disk, I/O error, a pipe with no
  // reader, no room by the end's deadline), and why the first time.
  uint64_t refused_lines() const;
  std::string failure() const;

 private:
  void run();
  void write_out(std::string_view text);
  // Until the file has room: false once the end's deadline has passed.
  bool wait_for_room();
  void refuse(std::string_view rest, std::string reason);

  const int fd_;
  const size_t capacity_;
  const std::chrono::milliseconds wait_at_end_;
  trace_file_os::RoomWait room_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string queued_;           // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  std::optional<std::chrono::steady_clock::time_point> deadline_;  // guarded by mutex_, set with stopping_
  Ending ending_;                // guarded by mutex_
  uint64_t refused_lines_ = 0;   // guarded by mutex_
  std::string failure_;          // guarded by mutex_
  bool finished_ = false;        // the owner's thread only
  std::thread thread_;           // last: starts once the rest is ready
};

}  // namespace platform
