/*
 * Lines go first to the new file that first_ holds; keep() commits it and reopens the target for
 * adding, and append() writes there from then on. in_place_ picks the way, and error_, once set,
 * makes append() and keep() refuse. open() has to come first, as it sets the target_ that keep()
 * reopens.
 */
#include "configurator/jobs/record_file.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/safe_file_writer_os.h"

namespace configurator::jobs {

RecordFile::~RecordFile() { close(); }

bool RecordFile::fail(const std::string& why) {
  error_ = why;
  return false;
}

bool RecordFile::open(const std::string& name) {
  if (!first_.open(name)) return fail(first_.error());
  name_ = first_.name();
  target_ = first_.target();
  return true;
}

bool RecordFile::append(std::string_view lines) {
  if (!error_.empty()) return false;
  if (!in_place_) {
    first_.write(lines);
    size_ += lines.size();
    return true;
  }
  // Cleared so that an old code is not reported; EIO stands in where the library sets none.
  errno = 0;
  if (std::fwrite(lines.data(), 1, lines.size(), file_) == lines.size() && std::fflush(file_) == 0) {
    size_ += lines.size();
    return true;
  }
  const int e = errno ? errno : EIO;
  // Closed before the cut, since closing may still write out buffered bytes of the failed line.
  std::fclose(file_);
  file_ = nullptr;
  // What reached the file of a line that did not fit is no line.
  std::error_code ignored;
  std::filesystem::resize_file(target_, size_, ignored);
  return fail(std::generic_category().message(e));
}

bool RecordFile::keep() {
  if (in_place_ || !error_.empty()) return error_.empty();
  if (!first_.commit()) return fail(first_.error());
  in_place_ = true;
  errno = 0;
  file_ = std::fopen(target_.c_str(), "ab");
  if (!file_) return fail(std::generic_category().message(errno ? errno : EIO));
  return true;
}

bool RecordFile::sync() {
  if (!file_) return error_.empty();
  if (platform::safe_file_os::sync_to_disk(file_)) return true;
  return fail(std::generic_category().message(errno ? errno : EIO));
}

bool RecordFile::close() {
  if (!file_) {
    first_.abandon();
    return error_.empty();
  }
  // A failed sync is the error that stays; a failed close is told only after a good sync.
  const bool synced = sync();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed && synced) return fail(std::generic_category().message(errno ? errno : EIO));
  return synced;
}

}  // namespace configurator::jobs
