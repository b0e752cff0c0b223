// What the operator is told when a device cannot be had. Failures are made
// with temporary files and resource limits, never with device files or
// permissions (the tests may run as root).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_open_error.h"
#include "platform/posix/serial_port.h"
#include "platform/serial_opener.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test a fresh directory holding one empty regular file, plus a line service of its
// own. The plain tests and both parameterised suites below build on it, so no test sees what
// another left behind.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string that
    // ends with them. A TMPDIR that is set but empty counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/serial_line.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/not_a_tty";
    const int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // rmdir removes only an empty directory, so the file goes first. A test that puts anything else
  // into dir_ must remove it itself.
  void TearDown() override {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_, file_;
  platform::LineService lines;
};

struct FailureCase {
  const char* name;
  // A plain function pointer, so the lambdas given for it can capture nothing. The path is worked
  // out only inside the running test, because the directory does not exist yet when the cases are
  // listed.
  std::string (*path)(const std::string& dir, const std::string& file);
  std::vector<std::string> parts;  // each must appear in the message
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public ScratchDir, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenFailure, NamesTheDeviceAndTheReason) {
  const std::string path = GetParam().path(dir_, file_);
  const platform::OpenResult r = platform::open_serial_port(path, {}, lines);
  EXPECT_EQ(r.port, nullptr);
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix:
  // a path that turns up later in the message gives npos and fails.
  EXPECT_EQ(r.error.rfind(path + ": ", 0), 0u) << r.error;
  for (const auto& part : GetParam().parts) EXPECT_THAT(r.error, HasSubstr(part));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenFailure,
    ::testing::Values(
        FailureCase{"missing", [](const std::string& d, const std::string&) { return d + "/ttyUSB7"; },
                    {"No such file or directory", "check the path or that the adapter is plugged in"}},
        FailureCase{"directory", [](const std::string& d, const std::string&) { return d; },
                    {"not a serial device (a directory)"}},
        FailureCase{"regular_file", [](const std::string&, const std::string& f) { return f; },
                    {"not a serial device (a regular file)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScratchDir, ARegularFileIsLeftAsItWas) {
  struct stat before {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  EXPECT_EQ(platform::open_serial_port(file_, {}, lines).port, nullptr);
  struct stat after {};
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

// The hint follows who may read and write the device: its group is named
// only when that group may. The modes are set on files of our own; the
// hint looks at nothing but the mode and the owners.
struct PermissionCase {
  const char* name;
  mode_t mode;
  const char* hint;  // "{group}", "{owner}" stand for the file's; "" for none
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class PermissionHint : public ScratchDir, public ::testing::WithParamInterface<PermissionCase> {};

// Replaces every occurrence, searching from the start again after each one. The key must not be
// empty and the value must not contain it, or the loop would never end.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// The error number is handed straight to the message function and no open is attempted, so the
// result is the same for root. The names come from the file's own ids, so the expected text fits
// whoever runs the test.
TEST_P(PermissionHint, HelpsOrSaysNothing) {
  // chmod ignores the umask, unlike a mode given at creation: under umask 022, 0660 would become
  // 0640 and call for the other hint.
  ASSERT_EQ(chmod(file_.c_str(), GetParam().mode), 0);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  const group* g = getgrgid(st.st_gid);
  const passwd* u = getpwuid(st.st_uid);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(u, nullptr);
  std::string hint = replaced(GetParam().hint, "{group}", g->gr_name);
  hint = replaced(hint, "{owner}", u->pw_name);
  const std::string expected = file_ + ": Permission denied" + (hint.empty() ? "" : " (" + hint + ")");
  EXPECT_EQ(platform::open_failure_message(file_, EACCES), expected);
}

constexpr const char* kJoinGroup = "add your user to the group '{group}' and log in again";
constexpr const char* kOwnerOnly =
    "only its owner '{owner}' may read and write it: ask the administrator to give it to a group of yours, e.g. "
    "dialout with a udev rule";

// Only 0660 gives the group both read and write, so only there is joining it suggested. 0640 and
// 0620 each lack one of the two and count as owner only; with 0666 the mode shuts nobody out, so
// no hint is added.
INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionHint,
    ::testing::Values(PermissionCase{"group_reads_and_writes", 0660, kJoinGroup},
                      PermissionCase{"owner_only", 0600, kOwnerOnly},
                      PermissionCase{"group_only_reads", 0640, kOwnerOnly},
                      PermissionCase{"group_only_writes_as_on_a_pseudo_terminal", 0620, kOwnerOnly},
                      PermissionCase{"open_to_everyone", 0666, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// On a real device: a pseudo-terminal's group (tty, if devpts gives it one)
// may at most write to it, so joining that group would not help.
TEST(OpenFailureText, PermissionDeniedOnAPseudoTerminalNamesNoGroupWithoutAccess) {
  platform::PseudoTerminal pty;
  struct stat st {};
  ASSERT_EQ(stat(pty.slave_path().c_str(), &st), 0);
  // The expectations below hold only if the group cannot read the device, so this is checked
  // first.
  ASSERT_EQ(st.st_mode & S_IRGRP, 0u) << "devpts gives the group no read access";
  const std::string text = platform::open_failure_message(pty.slave_path(), EACCES);
  EXPECT_EQ(text.rfind(pty.slave_path() + ": Permission denied (only its owner", 0), 0u) << text;
  EXPECT_THAT(text, Not(HasSubstr("add your user to the group"))) << text;
}

TEST(OpenFailureText, PermissionDeniedWithoutAKnownGroupSuggestsDialout) {
  // The path does not exist, so there is no owning group to look up and the general wording is
  // used.
  const std::string text = platform::open_failure_message("/nonexistent/ttyS9", EACCES);
  EXPECT_THAT(text, HasSubstr("the group that owns the device (e.g. dialout)"));
}

TEST(OpenFailureText, BusyMeansAnotherProgram) {
  EXPECT_EQ(platform::open_failure_message("/dev/ttyS0", EBUSY), "/dev/ttyS0: in use by another program");
}

TEST(OpenFailureText, UnsupportedSettingsAreRefusedBeforeTheDeviceIsTouched) {
  // Locals are destroyed in reverse order, so a port opened below goes before its line service and
  // the pseudo-terminal.
  platform::PseudoTerminal pty;
  platform::LineService lines;
  const platform::OpenResult r = platform::open_serial_port(pty.slave_path(), {14400, 'n', 8, 1}, lines);
  EXPECT_EQ(r.port, nullptr);
  EXPECT_EQ(r.error.rfind(pty.slave_path() + ": unsupported line settings 14400 bit/s 8N1", 0), 0u) << r.error;
  // Nobody holds the device afterwards.
  const platform::OpenResult again = platform::open_serial_port(pty.slave_path(), {}, lines);
  EXPECT_NE(again.port, nullptr) << again.error;
}

// Out of descriptors: the reason still comes with the device's name.
TEST(OpenFailureText, NoDescriptorLeft) {
  // Opened before the limit drops, since it needs descriptors itself.
  platform::PseudoTerminal pty;
  platform::LineService lines;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free number, and the soft limit is one above the highest number
  // allowed. If 0 to 5 are in use, dup gives 6, and a limit of 6 leaves no number for the next
  // open, while descriptors already open keep working.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  platform::OpenResult r = platform::open_serial_port(pty.slave_path(), {}, lines);
  // Put back before the result is looked at, so that a failing expectation cannot leave later
  // tests short of descriptors. Only the soft limit was lowered, so raising it again needs no
  // privilege.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(r.port, nullptr);
  EXPECT_EQ(r.error, pty.slave_path() + ": Too many open files");
}

TEST(DeviceOpener, OpensDevicesWithTheGivenSettings) {
  platform::PseudoTerminal pty;
  platform::LineService lines;
  platform::SerialOpener open = platform::device_opener(lines);
  platform::OpenResult r = open(pty.slave_path(), {19200, 'n', 8, 1});
  ASSERT_NE(r.port, nullptr) << r.error;
  // The opener returns the general port type; the cast gives null if the port is of another kind,
  // and settings() is read through the concrete one.
  auto* port = dynamic_cast<platform::PosixSerialPort*>(r.port.get());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->settings().baud, 19200);
  EXPECT_EQ(open("/nonexistent/ttyUSB0", {}).error.rfind("/nonexistent/ttyUSB0: ", 0), 0u);
}

}  // namespace
