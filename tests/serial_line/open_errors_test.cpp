// What the operator is told when a device cannot be had. Failures are made
// with temporary files and resource limits, never with device files or
// permissions (the tests may run as root).
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix_serial_port.h"
#include "platform/pty.h"
#include "platform/serial_open_error.h"
#include "platform/serial_opener.h"

namespace {

using ::testing::HasSubstr;

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/serial_line.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ + "/not_a_tty";
    const int fd = ::open(file_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void TearDown() override {
    ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string dir_, file_;
};

struct FailureCase {
  const char* name;
  std::string (*path)(const std::string& dir, const std::string& file);
  std::vector<std::string> parts;  // each must appear in the message
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailure : public ScratchDir, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpenFailure, NamesTheDeviceAndTheReason) {
  const std::string path = GetParam().path(dir_, file_);
  const platform::OpenResult r = platform::open_serial_port(path, {}, nullptr);
  EXPECT_EQ(r.port, nullptr);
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
  EXPECT_EQ(platform::open_serial_port(file_, {}, nullptr).port, nullptr);
  struct stat after {};
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST(OpenFailureText, PermissionDeniedNamesTheDevicesGroup) {
  platform::PseudoTerminal pty;
  struct stat st {};
  ASSERT_EQ(stat(pty.slave_path().c_str(), &st), 0);
  const group* g = getgrgid(st.st_gid);
  const std::string text = platform::open_failure_message(pty.slave_path(), EACCES);
  EXPECT_EQ(text.rfind(pty.slave_path() + ": Permission denied", 0), 0u) << text;
  EXPECT_THAT(text, HasSubstr("log in again"));
  if (g) {
    EXPECT_THAT(text, HasSubstr("add your user to the group '" + std::string(g->gr_name) + "' and log in again"));
  } else {
    EXPECT_THAT(text, HasSubstr("the group that owns the device (e.g. dialout)"));
  }
}

TEST(OpenFailureText, PermissionDeniedWithoutAKnownGroupSuggestsDialout) {
  const std::string text = platform::open_failure_message("/nonexistent/ttyS9", EACCES);
  EXPECT_THAT(text, HasSubstr("the group that owns the device (e.g. dialout)"));
}

TEST(OpenFailureText, BusyMeansAnotherProgram) {
  EXPECT_EQ(platform::open_failure_message("/dev/ttyS0", EBUSY), "/dev/ttyS0: in use by another program");
}

TEST(OpenFailureText, UnsupportedSettingsAreRefusedBeforeTheDeviceIsTouched) {
  platform::PseudoTerminal pty;
  const platform::OpenResult r = platform::open_serial_port(pty.slave_path(), {14400, 'n', 8, 1}, nullptr);
  EXPECT_EQ(r.port, nullptr);
  EXPECT_EQ(r.error.rfind(pty.slave_path() + ": unsupported line settings 14400 bit/s 8N1", 0), 0u) << r.error;
  // Nobody holds the device afterwards.
  const platform::OpenResult again = platform::open_serial_port(pty.slave_path(), {}, nullptr);
  EXPECT_NE(again.port, nullptr) << again.error;
}

// Out of descriptors: the reason still comes with the device's name.
TEST(OpenFailureText, NoDescriptorLeft) {
  platform::PseudoTerminal pty;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  platform::OpenResult r = platform::open_serial_port(pty.slave_path(), {}, nullptr);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(r.port, nullptr);
  EXPECT_EQ(r.error, pty.slave_path() + ": Too many open files");
}

TEST(DeviceOpener, OpensDevicesWithTheGivenSettings) {
  platform::PseudoTerminal pty;
  platform::SerialOpener open = platform::device_opener(nullptr);
  platform::OpenResult r = open(pty.slave_path(), {19200, 'n', 8, 1});
  ASSERT_NE(r.port, nullptr) << r.error;
  auto* port = dynamic_cast<platform::PosixSerialPort*>(r.port.get());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->settings().baud, 19200);
  EXPECT_EQ(open("/nonexistent/ttyUSB0", {}).error.rfind("/nonexistent/ttyUSB0: ", 0), 0u);
}

}  // namespace
