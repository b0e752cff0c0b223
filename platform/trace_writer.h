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
// The thread takes no signal: the program's signals reach its own thread
// as before, and a reader of a pipe that went away gives EPIPE, not SIGPIPE.
// What POSIX and Windows do differently (the open, the thread's signals, the
// writes) is behind platform/trace_file_os.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

class TraceWriter {
 public:
  // Takes `fd` (open for writing, blocking or not) and closes it at the end.
  TraceWriter(int fd, size_t capacity);
  ~TraceWriter();  // finish() with no ending
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Queues `text` (whole lines), all of it or nothing: false when it does
  // not fit in what is left of the buffer, or after finish(). Never waits
  // for the file.
  bool put(std::string_view text);

  // Writes what is queued, then what `ending` makes of the number of lines
  // the file refused by then, waiting for the file as long as it takes (the
  // line is closed by now), and closes the file. `ending` runs on the
  // writer's thread. Idempotent.
  using Ending = std::function<std::string(uint64_t refused_lines)>;
  void finish(Ending ending);

  // Lines the file refused once taken (full disk, I/O error, a pipe with no
  // reader), and why the first time.
  uint64_t refused_lines() const;
  std::string failure() const;

 private:
  void run();
  void write_out(std::string_view text);

  const int fd_;
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string queued_;           // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_
  Ending ending_;                // guarded by mutex_
  uint64_t refused_lines_ = 0;   // guarded by mutex_
  std::string failure_;          // guarded by mutex_
  bool finished_ = false;        // the owner's thread only
  std::thread thread_;           // last: starts once the rest is ready
};

}  // namespace platform
