/*
 * Turns a failed open into one line of text: the device's name, the system's reason and, in
 * brackets, a hint chosen by the error code. Permission errors get their hint from the device's
 * present mode and owner, and busy errors take the in-use wording instead. The functions look the
 * path up again and may change errno, so the error comes in as a value.
 */
#include "platform/posix/serial_open_error.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace platform {

namespace {

std::string group_name(gid_t gid) {
  // The buffer doubles on ERANGE from 4 KiB up to 1 MiB, where the loop gives up. A group that is
  // unknown or cannot be read gives an empty name.
  std::vector<char> buf(4096);
  group g{};
  group* found = nullptr;
  while (getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  // gr_name points into buf, so it is copied before buf goes.
  return found ? std::string(found->gr_name) : std::string();
}

std::string user_name(uid_t uid) {
  std::vector<char> buf(4096);
  passwd p{};
  passwd* found = nullptr;
  while (getpwuid_r(uid, &p, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  return found ? std::string(found->pw_name) : std::string();
}

}  // namespace

// Joining the device's group helps only if that group may read and write it.
std::string permission_hint(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return "add your user to the group that owns the device (e.g. dialout) and log in again";
  // Both bits must be set: mode 0660 grants the group access (0660 & 0060 is 0060), while 0620
  // leaves only 0020 and falls through to the owner's wording.
  auto grants = [&](mode_t read, mode_t write) { return (st.st_mode & (read | write)) == (read | write); };
  // Open to everyone and still refused: an ACL or a security policy, which no group changes.
  if (grants(S_IROTH, S_IWOTH)) return {};
  if (grants(S_IRGRP, S_IWGRP)) {
    const std::string group = group_name(st.st_gid);
    if (group.empty()) return "add your user to the group that owns the device and log in again";
    return "add your user to the group '" + group + "' and log in again";
  }
  const std::string owner = user_name(st.st_uid);
  return "only " + (owner.empty() ? std::string("its owner") : "its owner '" + owner + "'") +
         " may read and write it: ask the administrator to give it to a group of yours, e.g. dialout with a udev rule";
}

std::string device_name(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and never report one.
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* target = realpath(path.c_str(), nullptr);
  if (!target) return path;  // a dangling link: the failure says so
  std::string name = path + " (" + target + ")";
  std::free(target);
  return name;
}

namespace {

std::string hint_for(const std::string& path, int error) {
  // EBUSY and EWOULDBLOCK do not get here from open_failure_message, which returns earlier for
  // them. Codes without useful advice give an empty hint, and the brackets are then left out.
  switch (error) {
    case EACCES:
    case EPERM:
      return permission_hint(path);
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
  std::string text = device_name(path) + ": " + error_text(error);
  const std::string hint = hint_for(path, error);
  if (!hint.empty()) text += " (" + hint + ")";
  return text;
}

std::string not_a_serial_device_message(const std::string& path, mode_t mode) {
  // The last case also serves character devices: the port's open passes S_IFCHR when tcgetattr
  // finds no terminal behind one.
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISREG(mode)  ? "a regular file"
                     : S_ISFIFO(mode) ? "a pipe"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISBLK(mode)  ? "a block device"
                                      : "not a terminal";
  return device_name(path) + ": not a serial device (" + kind + ")";
}

std::string in_use_message(const std::string& path) { return device_name(path) + ": in use by another program"; }

}  // namespace platform
