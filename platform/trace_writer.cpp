/*
 * Two buffers trade places between two threads: put() appends to one under the mutex, while run()
 * swaps it for its own empty one and writes that out unlocked. Text that cannot be written goes to
 * refuse(), whose count run() passes to the ending. finish() stops the writer, joins it and only
 * then closes the descriptor.
 */
#include "platform/trace_writer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

TraceWriter::TraceWriter(int fd, size_t capacity, std::chrono::milliseconds wait_at_end)
    : fd_(fd), capacity_(capacity), wait_at_end_(wait_at_end) {
  // run() reserves as much for its own buffer and clear() keeps it, so after each swap put() still
  // appends without allocating under the lock.
  queued_.reserve(capacity_);
  thread_ = trace_file_os::start_writer([this] { run(); });
}

TraceWriter::~TraceWriter() { finish(nullptr); }

bool TraceWriter::put(std::string_view text) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || queued_.size() + text.size() > capacity_) return false;
    was_empty = queued_.empty();
    queued_.append(text);
  }
  // Text already queued means the writer has yet to swap, and it tests the queue before it sleeps,
  // so only the first text needs a notify.
  if (was_empty) wake_.notify_one();
  return true;
}

void TraceWriter::run() {
  std::string writing;
  writing.reserve(capacity_);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    // Tested after the wait rather than stopping_, so text accepted before finish() is still
    // tried.
    if (queued_.empty()) break;  // stopping, and all written
    writing.swap(queued_);
    lock.unlock();
    write_out(writing);
    writing.clear();
    lock.lock();
  }
  Ending ending = std::move(ending_);
  const uint64_t refused = refused_lines_;
  lock.unlock();
  if (ending) write_out(ending(refused));
}

bool TraceWriter::wait_for_room() {
  for (;;) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    {
      std::lock_guard lock(mutex_);
      deadline = deadline_;
    }
    switch (room_.wait(fd_, deadline)) {
      case trace_file_os::RoomWait::Result::kRoom:
        return true;
      case trace_file_os::RoomWait::Result::kWoken:
        continue;  // the end has come: its deadline from now on
      case trace_file_os::RoomWait::Result::kDeadline:
        return false;
    }
  }
}

void TraceWriter::write_out(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    if (!wait_for_room()) {
      refuse(text.substr(done), "the file took no more of them, and the end did not wait for it");
      return;
    }
    // At most 4096 bytes follow each wait for room: 10000 bytes go as 4096, 4096 and 1808 if each
    // write takes all it is offered.
    const long n = trace_file_os::write_some(fd_, text.data() + done,
                                             std::min(text.size() - done, trace_file_os::kWriteWithoutWaiting));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // A write that returns 0 sets no errno, so it is reported as a full disk.
    refuse(text.substr(done), std::generic_category().message(n < 0 ? errno : ENOSPC));
    return;
  }
}

// What did not get out is lost, counted by the lines it held (a line cut in
// the middle counts as lost).
void TraceWriter::refuse(std::string_view rest, std::string reason) {
  const auto lines = static_cast<uint64_t>(std::count(rest.begin(), rest.end(), '\n'));
  std::lock_guard lock(mutex_);
  refused_lines_ += lines;
  if (failure_.empty()) failure_ = std::move(reason);
}

void TraceWriter::finish(Ending ending) {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    deadline_ = std::chrono::steady_clock::now() + wait_at_end_;
    ending_ = std::move(ending);
  }
  // The writer may be asleep in run() or in wait_for_room(), so both are woken, after the deadline
  // is set for them to find.
  wake_.notify_one();
  room_.wake();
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
