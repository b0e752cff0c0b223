// COM ports by name, and the reasons a port is refused, as the operator
// reads them. (Traffic on a port is the end-to-end tests' part: under Wine a
// port is a pseudo-terminal that only the POSIX side can make.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/serial_port.h"
#include "platform/win32/device_names.h"
#include "platform/win32/line_service.h"
#include "platform/win32/serial_port.h"

namespace {

using platform::win32::com_device_name;

// A name as typed and what com_device_name must make of it; where both are equal, the name has to
// come back unchanged.
struct NameCase {
  const char* typed;
  const char* device;
};

class ComDeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComDeviceName, IsTheDeviceNamespaceForComNames) {
  EXPECT_EQ(com_device_name(GetParam().typed), GetParam().device);
}

// Letters of any case, then digits, then at most one colon make a port name: "Com3:" loses its
// colon, is put in capitals and gets the prefix. Windows opens names past COM9 only with that
// prefix. No digits, a letter after them, a path before them or a prefix already there leaves the
// text as it was.
INSTANTIATE_TEST_SUITE_P(Names, ComDeviceName,
                         ::testing::Values(NameCase{"COM1", "\\\\.\\COM1"}, NameCase{"com12", "\\\\.\\COM12"},
                                           NameCase{"Com3:", "\\\\.\\COM3"}, NameCase{"COM256", "\\\\.\\COM256"},
                                           NameCase{"\\\\.\\COM7", "\\\\.\\COM7"}, NameCase{"COM", "COM"},
                                           NameCase{"COMX", "COMX"}, NameCase{"COM1X", "COM1X"},
                                           NameCase{"COM:", "COM:"}, NameCase{"C:\\x\\COM1", "C:\\x\\COM1"}));

// The plain name, without the device prefix, which is com_device_name's to add.
TEST(ComPortDevice, IsTheComNameOfThePortNumber) {
  EXPECT_EQ(platform::com_port_device(1), "COM1");
  EXPECT_EQ(platform::com_port_device(4), "COM4");
  EXPECT_EQ(platform::com_port_device(12), "COM12");
}

struct DeviceNameCase {
  const char* path;
  bool device;
};

class DeviceNames : public ::testing::TestWithParam<DeviceNameCase> {};

TEST_P(DeviceNames, AreToldFromFiles) { EXPECT_EQ(platform::win32::is_device_name(GetParam().path), GetParam().device); }

// Only the last part of a path counts, and an extension, a blank before it or a colon after the
// name does not hide a device: "aux .cfg" is one, "C:\nul\x.cfg" is not. COM10 is no reserved file
// name, though a port may bear it.
INSTANTIATE_TEST_SUITE_P(
    Paths, DeviceNames,
    ::testing::Values(DeviceNameCase{"CON", true}, DeviceNameCase{"nul", true}, DeviceNameCase{"NUL.TXT", true},
                      DeviceNameCase{"C:\\work\\com1.hex", true}, DeviceNameCase{"lpt2", true},
                      DeviceNameCase{"aux .cfg", true}, DeviceNameCase{"\\\\.\\COM5", true},
                      DeviceNameCase{"CONOUT$", true}, DeviceNameCase{"COM1:", true},
                      DeviceNameCase{"C:\\work\\nul:", true}, DeviceNameCase{"4700.CFG", false},
                      DeviceNameCase{"C:", false}, DeviceNameCase{"COM10:", false},
                      DeviceNameCase{"COM10", false}, DeviceNameCase{"console.hex", false},
                      DeviceNameCase{"C:\\nul\\x.cfg", false}, DeviceNameCase{"COMX.HEX", false},
                      DeviceNameCase{"", false}));

// Each attempt to open gets the fixture's own line service, so a test can look at what a refusal
// left there. The results are locals of the tests and go before the service does.
class ComPortOpen : public ::testing::Test {
 protected:
  platform::OpenResult open(const std::string& path, platform::LineSettings s = {}) {
    return platform::open_serial_port(path, s, lines);
  }
  platform::LineService lines;
};

// Counts on the machine having no COM249. Searching backwards from position 0 matches only at the
// start, so the text after the prefix may vary.
TEST_F(ComPortOpen, MissingPortNamesItAndPointsToTheDeviceManager) {
  const platform::OpenResult r = open("COM249");
  ASSERT_FALSE(r.port);
  EXPECT_EQ(r.error.rfind("COM249: no such port", 0), 0u) << r.error;
  EXPECT_NE(r.error.find("Device Manager"), std::string::npos) << r.error;
  // A refused port must leave no line behind in the service.
  EXPECT_TRUE(lines.empty());
}

TEST_F(ComPortOpen, FileIsNotASerialPort) {
  const std::string file = (std::filesystem::temp_directory_path() / "kep-not-a-port.txt").string();
  // The stream is a temporary, so the file is closed again before the attempt to open it as a
  // port.
  std::ofstream(file) << "x";
  const platform::OpenResult r = open(file);
  // Removed ahead of the assertions, as a failing ASSERT returns at once and would leave the file.
  std::filesystem::remove(file);
  ASSERT_FALSE(r.port);
  EXPECT_EQ(r.error, file + ": not a serial port");
}

TEST_F(ComPortOpen, UnsupportedSettingsAreRefusedBeforeThePortIsOpened) {
  // The message speaks of the settings whether or not the machine has a COM1, and shows the parity
  // letter as a capital.
  const platform::OpenResult r = open("COM1", {9600, 'x', 8, 1});
  ASSERT_FALSE(r.port);
  EXPECT_EQ(r.error.rfind("COM1: unsupported line settings 9600 bit/s 8X1", 0), 0u) << r.error;
  EXPECT_FALSE(open("COM1", {200000, 'n', 8, 1}).port);
  EXPECT_FALSE(open("COM1", {9600, 'n', 9, 1}).port);
  EXPECT_FALSE(open("COM1", {9600, 'n', 8, 3}).port);
}

// The one wait ends at its deadline when nothing else happens, and at once
// for a handle that is already signalled, telling which.
TEST(LineServiceSleep, EndsAtTheDeadlineOrForAHandle) {
  platform::LineService lines;
  const auto start = std::chrono::steady_clock::now();
  platform::LineService::Woken w = lines.sleep({}, start + std::chrono::milliseconds(30));
  // One millisecond of slack for the rounding of timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  EXPECT_EQ(w.handle, -1);
  EXPECT_FALSE(w.news);

  // Both are manual-reset events; only the second starts signalled, so the index 1 tells that the
  // right one was reported.
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  // Without a deadline only a handle can end this wait.
  w = lines.sleep(events, std::nullopt);
  EXPECT_EQ(w.handle, 1);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

// With neither a handle nor a deadline nothing could ever end the wait, so it throws instead of
// hanging.
TEST(LineServiceSleep, ForNothingIsAMistake) {
  platform::LineService lines;
  EXPECT_THROW(lines.sleep({}, std::nullopt), std::logic_error);
}

}  // namespace
