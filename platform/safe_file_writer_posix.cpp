// SafeFileWriter on POSIX: rename(2) over the target, then an fsync of its
// directory so that the rename itself is on the disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/safe_file_writer_os.h"

namespace platform::safe_file_os {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string replaceable_target(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    // Only a regular file is replaced: never a device, a pipe or a directory.
    if (!S_ISREG(st.st_mode)) return {};
    // A link stays a link: the file it points to gets the new contents.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string target = real;
    std::free(real);
    return target;
  }
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0) return {};  // a dangling link
  if (path.back() == '/') return {};
  return path;
}

std::string temp_name(const std::string& target, unsigned number) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "/.kep4700-%08x.tmp", number);
  return directory_of(target) + tail;
}

std::FILE* create_new(const std::string& temp, const std::string& target, bool& taken) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  // A new target's mode follows the umask; an existing one keeps its own.
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner: the file becomes ours, as any rewrite by us would.
    }
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
  }
  return file;
}

bool sync_to_disk(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

bool replace_target(const std::string& temp, const std::string& target) {
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

void remove_temp(const std::string& temp) { ::unlink(temp.c_str()); }

void after_replace(const std::string& target) {
  const int fd = ::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is already done; a failure here loses nothing
  ::close(fd);
}

}  // namespace platform::safe_file_os
