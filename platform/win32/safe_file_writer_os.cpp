// SafeFileWriter on Windows: the temporary file beside the target is moved
// over it with MoveFileEx, written through to the disk. A temporary file is
// being written for as long as its writer has it open (shared for nothing
// but the move): Windows closes the handle however the writer ends, so a
// file that can be opened unshared is stale.
#include <fcntl.h>
#include <cerrno>
#include <io.h>
#include <windows.h>
#include <aclapi.h>

#include <vector>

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

constexpr char kTempHead[] = "kep4700-";

// Where the temporary files of `target` go, up to their names.
std::string temp_directory(const std::string& target) { return directory_of(target) + "\\"; }

HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

bool move_to(HANDLE h, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
}

// Whether this process's user owns the file `h` (opened with READ_CONTROL):
// its owner is the token's user or the owner the token gives new files (an
// elevated administrator's files are the Administrators group's).
bool ours(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  bool mine = false;
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
      DWORD size = 0;
      GetTokenInformation(token, kind, nullptr, 0, &size);
      std::vector<unsigned char> info(size);
      if (size == 0 || !GetTokenInformation(token, kind, info.data(), size, &size)) continue;
      const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                                         : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
      mine = mine || EqualSid(sid, owner);
    }
    CloseHandle(token);
  }
  LocalFree(sd);
  return mine;
}

// Removes the temporary file `path` if it is a regular file of ours and
// nobody has it open.
void remove_if_stale(const std::string& path) {
  // Shared with nobody: refused while its writer has it. A link is opened
  // as itself and left alone.
  const HANDLE h = CreateFileA(path.c_str(), DELETE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_DISPOSITION_INFO gone{TRUE};
  if (GetFileInformationByHandle(h, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
      GetFileType(h) == FILE_TYPE_DISK && ours(h))
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  CloseHandle(h);
}

}  // namespace

std::string replaceable_target(const std::string& path) {
  if (path.back() == '\\' || path.back() == '/') return {};
  if (platform::win32::is_device_name(path)) return {};
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Only a regular file is replaced: never a directory or a device.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    const HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!disk) return {};
  }
  return path;
}

std::string temp_leaf(unsigned number) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "%s%08x.tmp", kTempHead, number);
  return leaf;
}

std::string temp_name(const std::string& target, unsigned number) { return temp_directory(target) + temp_leaf(number); }

std::FILE* create_new(const std::string& temp, const std::string&, bool& taken) {
  // For writing only, shared only for its move over the target.
  const HANDLE h =
      CreateFileA(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    taken = GetLastError() == ERROR_FILE_EXISTS;
    errno_from_last_error();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    DeleteFileA(temp.c_str());
  }
  return file;
}

void remove_stale_temps(const std::string& target) {
  const std::string dir = temp_directory(target);
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((dir + kTempHead + "*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) continue;
    if (is_temp_leaf(found.cFileName)) remove_if_stale(dir + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

bool reserve(std::FILE* file, uint64_t bytes) {
  if (bytes == 0) return true;
  // An end of file set further gets its clusters now. (SetFileValidData,
  // which would spare the file system its zeros, needs a privilege.)
  const HANDLE h = handle_of(file);
  const bool done = move_to(h, bytes) && SetEndOfFile(h);
  if (!done) errno_from_last_error();
  const bool back = move_to(h, 0);
  if (done && !back) errno_from_last_error();
  return done && back;
}

bool cut_to(std::FILE* file, uint64_t bytes) {
  const HANDLE h = handle_of(file);
  if (move_to(h, bytes) && SetEndOfFile(h)) return true;
  errno_from_last_error();
  return false;
}

bool sync_to_disk(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool replace_target(const std::string& temp, const std::string& target) {
  if (MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  errno_from_last_error();
  return false;
}

void remove_temp(const std::string& temp) { DeleteFileA(temp.c_str()); }

void after_replace(const std::string&) {}  // MOVEFILE_WRITE_THROUGH did it

}  // namespace platform::safe_file_os
