// SafeFileWriter on Windows: the temporary file beside the target is moved
// over it with MoveFileEx, written through to the disk.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <random>

#include "configurator/safe_file_writer.h"
#include "platform/file_lookup.h"
#include "platform/win32/device_names.h"

namespace configurator {

namespace {

std::string directory_of(const std::string& path) {
  // The last backslash or slash is dropped because create_temp adds its own: C:\CFG\A.CFG gives
  // C:\CFG. A bare name gives the current directory.
  const size_t sep = path.find_last_of("\\/:");
  if (sep == std::string::npos) return ".";
  return path.substr(0, sep + (path[sep] == ':' ? 1 : 0));
}

// A fresh file in `dir`, for writing only, not shared.
HANDLE create_temp(const std::string& dir, std::string& path) {
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "\\4700U-%08x.tmp", static_cast<unsigned>(gen()));
    path = dir + tail;
    // CREATE_NEW fails rather than open a file that exists. Only that failure is worth another
    // random name; other errors end the search at once.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

SafeFileWriter::~SafeFileWriter() { abandon(); }

bool SafeFileWriter::open(const std::string& name) {
  // A file still being written from an earlier open is discarded first.
  abandon();
  failed_ = false;
  const platform::FoundFile found = platform::find_file(name);
  std::string target = found.path;
  if (target.empty() || target.back() == '\\' || target.back() == '/') return false;
  if (platform::win32::is_device_name(target)) return false;
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // Only a regular file is replaced: never a directory or a device.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // Zero access is enough to ask for the file type, and full sharing lets the query work beside
    // other programs' handles.
    const HANDLE h = CreateFileA(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    CloseHandle(h);
    if (!disk) return false;
  }
  // Made in the target's own directory, so the final move stays a rename there.
  const HANDLE h = create_temp(directory_of(target), temp_);
  if (h == INVALID_HANDLE_VALUE) {
    temp_.clear();
    return false;
  }
  // From here the descriptor owns the handle, and after _fdopen the stream owns the descriptor. On
  // failure only the outermost owner is closed, or the handle would be closed twice.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  file_ = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
  if (!file_) {
    if (fd >= 0)
      _close(fd);
    else
      CloseHandle(h);
    DeleteFileA(temp_.c_str());
    temp_.clear();
    return false;
  }
  target_ = target;
  return true;
}

void SafeFileWriter::write(std::string_view bytes) {
  if (!file_ || failed_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool SafeFileWriter::commit() {
  if (!file_) return false;
  // ok stands last in each condition so that every step runs even after a failure; fclose above
  // all must not be skipped. fflush comes before _commit, which can only force out what has left
  // the stream's buffer.
  bool ok = !failed_;
  ok = std::fflush(file_) == 0 && ok;
  ok = !std::ferror(file_) && ok;
  ok = _commit(_fileno(file_)) == 0 && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  // The move must follow fclose, since the temporary file was opened without sharing. Until it
  // succeeds, the old target is untouched.
  if (ok) ok = MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) {
    DeleteFileA(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  return true;
}

void SafeFileWriter::abandon() {
  // Closed before deleting, as the unshared handle would block the deletion. After a commit both
  // members are already cleared, so the destructor's call does nothing.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    DeleteFileA(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace configurator
