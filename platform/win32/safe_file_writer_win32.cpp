// SafeFileWriter on Windows: the temporary file beside the target is moved
// over it with MoveFileEx, written through to the disk.
#include <fcntl.h>
#include <cerrno>
#include <io.h>
#include <windows.h>

#include "platform/safe_file_writer_os.h"
#include "platform/win32/device_names.h"

namespace platform::safe_file_os {

namespace {

std::string directory_of(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) return ".";
  return path.substr(0, sep + (path[sep] == ':' ? 1 : 0));
}

// The reason of a failed Win32 call, where SafeFileWriter looks for it.
void errno_from_last_error() {
  // Call this right after the failed call, as a later one may overwrite the last error; a code not
  // listed becomes EIO.
  switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    default: errno = EIO; break;
  }
}

}  // namespace

std::string replaceable_target(const std::string& path) {
  // path must not be empty here, since back() needs a last character.
  if (path.back() == '\\' || path.back() == '/') return {};
  if (platform::win32::is_device_name(path)) return {};
  // A failed query, as for a file yet to be created, skips the checks below and returns the path.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Only a regular file is replaced: never a directory or a device.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    // Access 0 is enough for GetFileType and, with all sharing allowed, does not collide with
    // programs that hold the file open.
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!disk) return {};
  }
  return path;
}

std::string temp_name(const std::string& target, unsigned number) {
  char tail[32];
  // The tail brings the backslash that directory_of cut off: "C:\d\x.cfg" with number 26 gives
  // "C:\d\kep4700-0000001a.tmp".
  std::snprintf(tail, sizeof tail, "\\kep4700-%08x.tmp", number);
  return directory_of(target) + tail;
}

std::FILE* create_new(const std::string& temp, const std::string&, bool& taken) {
  // For writing only, not shared.
  const HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // CREATE_NEW fails on an existing name instead of opening it; taken sets that case apart and
    // is written only when the open fails.
    taken = GetLastError() == ERROR_FILE_EXISTS;
    errno_from_last_error();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file) {
    // Once _open_osfhandle succeeds the descriptor owns the handle, so exactly one of the two is
    // closed. That comes before the delete, which the unshared handle would block.
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    DeleteFileA(temp.c_str());
  }
  return file;
}

// _commit does not see stdio's own buffer, so the file must be flushed with fflush first.
bool sync_to_disk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

// temp must be closed by now: create_new opened it unshared, which would block the move. On
// failure it stays for remove_temp.
bool replace_target(const std::string& temp, const std::string& target) {
  if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno_from_last_error();
  return false;
}

void remove_temp(const std::string& temp) { DeleteFileA(temp.c_str()); }

void after_replace(const std::string&) {}  // MOVEFILE_WRITE_THROUGH did it

}  // namespace platform::safe_file_os
