/*
 * Builds the messages for a serial device that cannot be used, each starting with its path. A
 * device held by another program gets a fixed sentence; other errors get the system's text and,
 * for some of them, a hint, which on a permission error names the group owning the device.
 */
#include "platform/serial_open_error.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace platform {

namespace {

std::string group_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  std::vector<char> buf(4096);
  group g{};
  group* found = nullptr;
  // ERANGE means the buffer is too small for the group's entry, so it doubles from 4096 bytes up
  // to 1 MiB; if that fails too, found stays null.
  while (getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  // gr_name points into buf, so the name is copied before buf is destroyed.
  return found ? std::string(found->gr_name) : std::string();
}

std::string hint_for(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: {
      const std::string group = group_of(path);
      if (group.empty()) return "add your user to the group that owns the device (e.g. dialout) and log in again";
      return "add your user to the group '" + group + "' and log in again";
    }
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "no such device; check the path or that the adapter is plugged in";
    case EIO:
      return "the device does not answer; is there a serial port behind this path?";
    default:
      return {};
  }
}

}  // namespace

std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string open_failure_message(const std::string& path, int error) {
  // A device held with TIOCEXCL refuses other users with EBUSY.
  if (error == EBUSY || error == EWOULDBLOCK) return in_use_message(path);
  std::string text = path + ": " + error_text(error);
  const std::string hint = hint_for(path, error);
  // EACCES on a device of group dialout adds "(add your user to the group 'dialout' and log in
  // again)"; an error without a hint gets no brackets.
  if (!hint.empty()) text += " (" + hint + ")";
  return text;
}

std::string not_a_serial_device_message(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISREG(mode)  ? "a regular file"
                     : S_ISFIFO(mode) ? "a pipe"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISBLK(mode)  ? "a block device"
                                      : "not a terminal";
  return path + ": not a serial device (" + kind + ")";
}

std::string in_use_message(const std::string& path) { return path + ": in use by another program"; }

}  // namespace platform
