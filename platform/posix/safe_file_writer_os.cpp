// SafeFileWriter on POSIX: rename(2) over the target, then an fsync of its
// directory so that the rename itself is on the disk. A temporary file is
// being written for as long as its writer holds an flock(2) lock on it:
// the kernel lets go of that lock however the writer ends, so a file
// whose lock can be taken is stale. (flock rather than fcntl locks: those
// are the process's, and one process may write several files at once.)
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "platform/safe_file_writer_os.h"

namespace platform::safe_file_os {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Takes the lock that marks the new file of `fd` as being written. False
// when another writer's remove_stale_temps() got to it first, between its
// creation and now: that one holds it or has removed it already.
bool hold(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Where the file system has no locks, no clean-up can take one either
    // and every temporary file stays.
    return errno != EWOULDBLOCK && errno != EAGAIN;
  }
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Removes the temporary file `leaf` in the directory `dir` if it is a
// regular file of ours and nobody holds it.
void remove_if_stale(int dir, const std::string& leaf) {
  struct stat named;
  // Looked at before it is opened: a device or a link of that name is left alone.
  if (::fstatat(dir, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) return;
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir, leaf.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::openat(dir, leaf.c_str(), O_WRONLY | kFlags);  // a write-only mode kept from its target
  if (fd < 0) return;
  struct stat opened, now;
  // Still the same file under that name once it is ours: its writer may
  // have renamed it over its target meanwhile.
  if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == opened.st_dev && now.st_ino == opened.st_ino)
    ::unlinkat(dir, leaf.c_str(), 0);
  ::close(fd);
}

// Zeros from the end of the file of `fd` up to `bytes`.
bool write_zeros(int fd, uint64_t bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  static constexpr char kZeros[65536] = {};
  for (uint64_t at = static_cast<uint64_t>(st.st_size); at < bytes;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof kZeros, bytes - at));
    const ssize_t done = ::pwrite(fd, kZeros, n, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      return false;
    }
    at += static_cast<uint64_t>(done);
  }
  return true;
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

std::string temp_leaf(unsigned number) {
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, ".kep4700-%08x.tmp", number);
  return leaf;
}

std::string temp_name(const std::string& target, unsigned number) {
  return directory_of(target) + "/" + temp_leaf(number);
}

std::FILE* create_new(const std::string& temp, const std::string& target, bool& taken) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    taken = errno == EEXIST;
    return nullptr;
  }
  if (!hold(fd)) {
    ::close(fd);
    taken = true;  // another writer's clean-up has it: try another name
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

void remove_stale_temps(const std::string& target) {
  DIR* dir = ::opendir(directory_of(target).c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string leaf = entry->d_name;
    if (is_temp_leaf(leaf)) remove_if_stale(::dirfd(dir), leaf);
  }
  ::closedir(dir);
}

bool reserve(std::FILE* file, uint64_t bytes) {
  if (bytes == 0) return true;
  if (bytes > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EFBIG;
    return false;
  }
  const int fd = ::fileno(file);
  int e;
  do e = ::posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  while (e == EINTR);
  if (e == 0) return true;
  if (e != EOPNOTSUPP && e != ENOTSUP && e != EINVAL) {
    errno = e;
    return false;
  }
  // No allocation on this file system (glibc already falls back to
  // writing a byte in every block; other C libraries do not): the room is
  // taken by writing zeros. A file system that compresses or shares blocks
  // may keep them in less room; there the reservation is only as good as
  // it lets it be, and a full disk shows at commit() as before.
  return write_zeros(fd, bytes);
}

bool cut_to(std::FILE* file, uint64_t bytes) { return ::ftruncate(::fileno(file), static_cast<off_t>(bytes)) == 0; }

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
