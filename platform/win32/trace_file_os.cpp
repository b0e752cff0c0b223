// The trace's file on Windows: a name that Windows opens as a device (CON,
// NUL, COM1 ..., \\.\...) is refused before anything is opened, and what the
// open gives is kept only when it is a file on a disk; it is emptied after
// that check, not by the open.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include "platform/trace_file_os.h"
#include "platform/win32/device_names.h"

namespace platform::trace_file_os {

int open_for_trace(const std::string& path, std::string& reason) {
  if (platform::win32::is_device_name(path)) {
    reason = "a device, not a file";
    return -1;
  }
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    reason = std::generic_category().message(EISDIR);
    return -1;
  }
  // Binary, not inherited by a program we start; others may read it while
  // it is written (to watch a run as it goes).
  const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    reason = std::generic_category().message(errno);
    return -1;
  }
  const DWORD type = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  if (type != FILE_TYPE_DISK) {
    _close(fd);
    reason = type == FILE_TYPE_CHAR ? "a device, not a file" : "not a file on a disk";
    return -1;
  }
  if (const errno_t e = _chsize_s(fd, 0); e != 0) {
    _close(fd);
    reason = std::generic_category().message(e);
    return -1;
  }
  return fd;
}

// A Windows program's threads take no signals: Ctrl-C and the console's
// close come on a thread of the system's.
std::thread start_writer(std::function<void()> run) { return std::thread(std::move(run)); }

// A file on a disk always has room: its writes wait in the system, not here.
RoomWait::RoomWait() = default;
RoomWait::~RoomWait() = default;

RoomWait::Result RoomWait::wait(int, std::optional<std::chrono::steady_clock::time_point>) { return Result::kRoom; }

void RoomWait::wake() {}

long write_some(int fd, const char* bytes, size_t n) {
  return _write(fd, bytes, static_cast<unsigned>(std::min<size_t>(n, INT_MAX)));
}

void close_file(int fd) { _close(fd); }

std::tm utc_time(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}

}  // namespace platform::trace_file_os
