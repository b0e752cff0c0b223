// Regular files only, on Windows: a directory, a device name (CON, COM1,
// NUL ...) or a pipe is refused before anything is read from it.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/file_lookup.h"
#include "platform/win32/device_names.h"
#include "platform/win32/windows_error.h"

namespace platform {

namespace {

std::string why_not(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    default:
      return win32::windows_error_text(error);
  }
}

}  // namespace

OpenedFile open_regular_file(const std::string& typed) {
  const FoundFile found = find_file(typed);
  const std::string& name = found.path;
  if (name.empty()) return {nullptr, "No such file or directory"};
  if (win32::is_device_name(name)) return {nullptr, "A device, not a file"};
  const DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {nullptr, why_not(GetLastError())};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {nullptr, "A directory, not a file"};
  // Shared for reading only: the file is not changed under the reader.
  const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {nullptr, why_not(GetLastError())};
  auto refuse = [h](std::string why) {
    CloseHandle(h);
    return OpenedFile{nullptr, std::move(why)};
  };
  // Device names open devices whatever directory they stand in.
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: return refuse("A device, not a file");
    case FILE_TYPE_PIPE: return refuse("A pipe, not a file");
    default: return refuse("Not a regular file");
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) return refuse("Cannot read the file");
  // Binary: the readers see the CR LF on disk, as they do everywhere.
  std::FILE* f = _fdopen(fd, "rb");
  if (!f) {
    _close(fd);
    return {nullptr, "Cannot read the file"};
  }
  return {FilePtr(f), {}};
}

}  // namespace platform
