/*
 * Passes text from the caller's thread to a writing thread through two strings that trade places:
 * put() appends to one under the lock while run() writes the other with the lock released.
 * finish() sets the stop flag; run() then empties the queue, writes the ending and is joined
 * before the descriptor is closed.
 */
#include "platform/trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/trace_file_os.h"

namespace platform {

TraceWriter::TraceWriter(int fd, size_t capacity) : fd_(fd), capacity_(capacity) {
  // The writer's own thread may wait on the file as long as it likes.
  trace_file_os::let_writes_wait(fd_);
  queued_.reserve(capacity_);
  thread_ = trace_file_os::start_writer([this] { run(); });
}

TraceWriter::~TraceWriter() { finish(nullptr); }

bool TraceWriter::put(std::string_view text) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    // Text already swapped out does not count: with a capacity of 100, 100 bytes can be queued
    // while another 100 are being written.
    if (stopping_ || queued_.size() + text.size() > capacity_) return false;
    was_empty = queued_.empty();
    queued_.append(text);
  }
  if (was_empty) wake_.notify_one();
  return true;
}

void TraceWriter::run() {
  std::string writing;
  writing.reserve(capacity_);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    if (queued_.empty()) break;  // stopping, and all written
    // Both strings have reserved the full capacity, so put() can still append without allocating
    // after the swap.
    writing.swap(queued_);
    lock.unlock();
    write_out(writing);
    writing.clear();
    lock.lock();
  }
  Ending ending = std::move(ending_);
  // Read before the ending is written: lines lost from the ending itself show up only in
  // refused_lines().
  const uint64_t refused = refused_lines_;
  lock.unlock();
  if (ending) write_out(ending(refused));
}

void TraceWriter::write_out(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const long n = trace_file_os::write_some(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk.
    const int e = n < 0 ? errno : ENOSPC;
    // What did not get out is lost, counted by the lines it held (a line
    // cut in the middle counts as lost).
    const auto rest = static_cast<uint64_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(done), text.end(), '\n'));
    std::lock_guard lock(mutex_);
    refused_lines_ += rest;
    if (failure_.empty()) failure_ = std::generic_category().message(e);
    return;
  }
}

void TraceWriter::finish(Ending ending) {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ending_ = std::move(ending);
  }
  wake_.notify_one();
  thread_.join();
  trace_file_os::close_file(fd_);
}

uint64_t TraceWriter::refused_lines() const {
  std::lock_guard lock(mutex_);
  return refused_lines_;
}

std::string TraceWriter::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace platform
