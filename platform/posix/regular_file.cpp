/*
 * Opens a file for reading only if it is a regular one, and otherwise returns a null stream with
 * the reason as text. The name goes through find_file, is checked by stat before the open and
 * checked again on the descriptor after it.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file_lookup.h"

namespace platform {

namespace {

std::string reason(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string not_a_file(mode_t mode) {
  if (S_ISDIR(mode)) return "A directory, not a file";
  if (S_ISFIFO(mode)) return "A pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "A device, not a file";
  return "Not a regular file";
}

}  // namespace

OpenedFile open_regular_file(const std::string& typed) {
  const FoundFile found = find_file(typed);
  if (found.status == FoundFile::Status::kAmbiguous)
    return {nullptr, "Several files have this name in different letter case"};
  const std::string& name = found.path;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return {nullptr, reason(errno)};
  if (!S_ISREG(st.st_mode)) return {nullptr, not_a_file(st.st_mode)};
  // Without O_NONBLOCK, a pipe put under this name since the stat would block the open until a
  // writer came.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {nullptr, reason(errno)};
  // The reason is built from errno before the call, so close() cannot overwrite it.
  auto refuse = [fd](std::string why) {
    ::close(fd);
    return OpenedFile{nullptr, std::move(why)};
  };
  // Replaced between the look and the open.
  if (::fstat(fd, &st) != 0) return refuse(reason(errno));
  if (!S_ISREG(st.st_mode)) return refuse(not_a_file(st.st_mode));
  // O_NONBLOCK was only for the open; the caller gets a blocking stream.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(reason(errno));
  std::FILE* f = ::fdopen(fd, "r");
  if (!f) return refuse(reason(errno));
  return {FilePtr(f), {}};
}

}  // namespace platform
