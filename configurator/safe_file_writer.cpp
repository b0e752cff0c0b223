#include "configurator/safe_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "platform/file_lookup.h"

namespace configurator {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A fresh file in `dir`; the mode follows the umask like any new file.
int create_temp(const std::string& dir, std::string& path) {
  std::random_device seed;
  std::mt19937 gen(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "/.4700U-%08x.tmp", static_cast<unsigned>(gen()));
    path = dir + tail;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is already done; a failure here loses nothing
  ::close(fd);
}

}  // namespace

SafeFileWriter::~SafeFileWriter() { abandon(); }

bool SafeFileWriter::open(const std::string& name) {
  abandon();
  failed_ = false;
  // A new file goes where the lookup says it would be: into the directories
  // found whatever their case, under its name as typed.
  const platform::FoundFile found = platform::find_file(name);
  if (found.status == platform::FoundFile::Status::kAmbiguous) return false;
  std::string target = found.path;
  if (target.empty()) return false;

  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists) {
    // Only a regular file is replaced: never a device, a pipe or a directory.
    if (!S_ISREG(st.st_mode)) return false;
    // A link stays a link: the file it points to gets the new contents.
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return false;
    target = real;
    std::free(real);
  } else {
    struct stat lst;
    if (::lstat(target.c_str(), &lst) == 0) return false;  // a dangling link
    if (target.back() == '/') return false;
  }

  const int fd = create_temp(directory_of(target), temp_);
  if (fd < 0) {
    temp_.clear();
    return false;
  }
  if (exists) {
    ::fchmod(fd, st.st_mode & 07777);
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not the owner: the file becomes ours, as any rewrite by us would.
    }
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(temp_.c_str());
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
  bool ok = !failed_;
  ok = std::fflush(file_) == 0 && ok;
  ok = !std::ferror(file_) && ok;
  ok = ::fsync(::fileno(file_)) == 0 && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  sync_directory(directory_of(target_));
  return true;
}

void SafeFileWriter::abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace configurator
