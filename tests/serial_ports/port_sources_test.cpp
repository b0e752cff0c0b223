// Where the listing's facts come from: udev's by-id links and the sysfs
// device chain, in trees of our own; and the system's listing as the
// programs print it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "other_user.h"
#include "platform/posix/port_list.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// --- by-id links -------------------------------------------------------------

TEST(ByIdLinks, EachLeadsToItsDeviceAndTheFirstNameWinsWhereTwoLeadToOne) {
  ScratchDir dir;
  fs::create_directory(dir.file("by-id"));
  std::ofstream(dir.file("ttyUSB0")).put('x');
  std::ofstream(dir.file("ttyACM3")).put('x');
  const std::string by_id = dir.file("by-id");
  // The b link is made before the a link on purpose. The expected winner is usb-FTDI_a-port0, so
  // "first" means first by name, not first created.
  fs::create_symlink(dir.file("ttyUSB0"), by_id + "/usb-FTDI_b-port0");
  fs::create_symlink(dir.file("ttyUSB0"), by_id + "/usb-FTDI_a-port0");
  fs::create_symlink("../ttyACM3", by_id + "/usb-Pico-if00");  // relative, as udev makes them
  // The last two entries must leave no trace in the result: one link whose target does not exist,
  // and one plain file that is no link at all.
  fs::create_symlink(dir.file("gone"), by_id + "/usb-Unplugged-if00");
  std::ofstream(by_id + "/not-a-link").put('x');

  // Keys are canonical paths, so a scratch directory that itself lies behind a symlink still
  // matches. Values keep the link's own path under by_id, unresolved. The relative link ../ttyACM3
  // is taken from by-id, so it lands on ttyACM3 beside that directory.
  const std::map<std::string, std::string> expected = {
      {fs::canonical(dir.file("ttyUSB0")).string(), by_id + "/usb-FTDI_a-port0"},
      {fs::canonical(dir.file("ttyACM3")).string(), by_id + "/usb-Pico-if00"},
  };
  EXPECT_EQ(platform::links_by_target(by_id), expected);
}

// The by-id directory is never created here; a missing one must give an empty map, not an error.
TEST(ByIdLinks, NoDirectoryNoLinks) {
  ScratchDir dir;
  EXPECT_TRUE(platform::links_by_target(dir.file("serial/by-id")).empty());
}

// --- drivers -----------------------------------------------------------------

// A sysfs of our own: devices with their subsystem and driver links, and
// class/tty entries pointing at them.
class FakeSysfs {
 public:
  struct Device {
    // Nesting is what makes the chain: a device whose path extends another's has that other as its
    // parent, as with usb1/1-1/1-1:1.0/ttyUSB0 below usb1/1-1/1-1:1.0.
    std::string path;  // under devices/
    std::string subsystem;
    std::string driver;  // "" for none
  };

  // Lays out one device directory with its links. Missing parents are created on the way, so
  // devices may be added in either order, but adding one path twice throws because the subsystem
  // link already exists.
  void add(const Device& d) {
    const fs::path at = root() / "devices" / d.path;
    fs::create_directories(at);
    const fs::path bus = root() / "bus" / d.subsystem;
    fs::create_directories(bus / "drivers");
    fs::create_symlink(bus, at / "subsystem");
    if (!d.driver.empty()) {
      // Two devices may share a bus or a driver, since create_directories accepts a directory that
      // is there. The names a reader can learn are the last components of the link targets, such
      // as bus/usb/drivers/cdc_acm.
      fs::create_directories(bus / "drivers" / d.driver);
      fs::create_symlink(bus / "drivers" / d.driver, at / "driver");
    }
  }
  // The device link holds an absolute path into devices/, so following it leads to the real
  // directory, whose parents are the chain to climb. The link is made without checking its target;
  // name a device that was added. An empty device leaves the entry without a link, like a virtual
  // terminal's.
  void tty(const std::string& name, const std::string& device) {
    const fs::path entry = root() / "class/tty" / name;
    fs::create_directories(entry);
    if (!device.empty()) fs::create_symlink(root() / "devices" / device, entry / "device");
  }
  // An attribute file of class/tty/NAME.
  void attribute(const std::string& name, const std::string& attr, const std::string& value) {
    const fs::path entry = root() / "class/tty" / name;
    fs::create_directories(entry);
    // The value is written exactly as given, so a trailing newline is the caller's to add. Writing
    // the same attribute again replaces it.
    std::ofstream(entry / attr) << value;
  }
  std::string class_tty() const { return (root() / "class/tty").string(); }

 private:
  fs::path root() const { return dir_.path(); }
  ScratchDir dir_;
};

struct DriverCase {
  const char* name;
  std::vector<FakeSysfs::Device> devices;
  std::string tty_device;  // what class/tty/ttyX/device leads to; "" for none
  std::string driver;
};

// GoogleTest finds this by the argument's type and prints the case's name in failures instead of
// the struct's raw bytes. It has to stay in the same namespace as DriverCase.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class TtyDriver : public ::testing::TestWithParam<DriverCase> {};

// Two cases pin the climb from opposite sides. In the adapter's chain the nearest driver,
// ftdi_sio, wins over usbserial_generic above it. In the UART's chain port and ctrl belong to the
// serial-base subsystem and are passed over, which leaves serial on the pnp device.
TEST_P(TtyDriver, IsTheFirstDriverAboveTheSerialCore) {
  FakeSysfs sys;
  for (const auto& d : GetParam().devices) sys.add(d);
  sys.tty("ttyX", GetParam().tty_device);
  EXPECT_EQ(platform::tty_driver(sys.class_tty(), "ttyX"), GetParam().driver);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, TtyDriver,
    ::testing::Values(
        DriverCase{"usb_serial_adapter",
                   {{"usb1/1-1/1-1:1.0", "usb", "usbserial_generic"},
                    {"usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio"}},
                   "usb1/1-1/1-1:1.0/ttyUSB0",
                   "ftdi_sio"},
        DriverCase{"usb_modem_class", {{"usb1/1-2/1-2:1.0", "usb", "cdc_acm"}}, "usb1/1-2/1-2:1.0", "cdc_acm"},
        DriverCase{"uart_behind_the_serial_cores_port_and_controller",
                   {{"pnp0/00:01", "pnp", "serial"},
                    {"pnp0/00:01/00:01:0", "serial-base", "ctrl"},
                    {"pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port"}},
                   "pnp0/00:01/00:01:0/00:01:0.0",
                   "serial"},
        DriverCase{"uart_on_a_kernel_without_serial_core_devices",
                   {{"platform/serial8250", "platform", "serial8250"}},
                   "platform/serial8250",
                   "serial8250"},
        DriverCase{"virtual_terminal_has_no_device", {}, "", ""},
        DriverCase{"device_without_a_driver", {{"orphan", "pnp", ""}}, "orphan", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial core tells a UART that is there (type 4 is a 16550A, 1 an
// 8250) from a place the kernel keeps for one (0), without opening it.
TEST(UartsInSysfs, AreThoseWithAKnownTypeInNameOrder) {
  // ttyS10 is added first and ttyAMA0 last, so a result in order of creation would fail. An empty
  // type file (ttyS2) counts the same as type 0: not listed.
  FakeSysfs sys;
  sys.attribute("ttyS10", "type", "4\n");
  sys.attribute("ttyS0", "type", "4\n");
  sys.attribute("ttyS1", "type", "0\n");
  sys.attribute("ttyS2", "type", "");
  sys.attribute("ttyS3", "uartclk", "1843200\n");  // no type: not the serial core's
  sys.attribute("ttyAMA0", "type", "1\n");
  sys.tty("tty0", "");
  EXPECT_EQ(platform::uarts_in_sysfs(sys.class_tty()), (std::vector<std::string>{"ttyAMA0", "ttyS0", "ttyS10"}));
}

// A missing class/tty directory gives an empty list, as a missing by-id directory does for the
// links.
TEST(UartsInSysfs, NoSysfsNoUarts) {
  ScratchDir dir;
  EXPECT_TRUE(platform::uarts_in_sysfs(dir.file("class/tty")).empty());
}

// --- the system's listing ----------------------------------------------------

TEST(SystemPorts, ListsCharacterDevicesWithTheirDriverAndOurByIdLink) {
  // This one reads the machine's real /sys/class/tty; only the by-id directory is ours, and it
  // does not exist yet for the first listing.
  ScratchDir dir;
  std::string error;
  const auto plain = platform::system_ports(dir.file("by-id"), "/sys/class/tty")->ports(error);
  ASSERT_TRUE(plain.has_value()) << error;
  // Besides sparing machines without ports, this guards plain->front() below, which needs at least
  // one entry.
  if (plain->empty()) GTEST_SKIP() << "no serial device on this machine (no on-board UART, no USB adapter)";
  for (const platform::PortInfo& p : *plain) {
    struct stat st {};
    ASSERT_EQ(stat(p.device.c_str(), &st), 0) << p.device;
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << p.device;
    EXPECT_FALSE(p.driver.empty()) << p.device;
    EXPECT_EQ(p.by_id, "") << "no links in an empty by-id directory";
  }

  // A by-id directory of our own: the link to the first device is its name.
  fs::create_directory(dir.file("by-id"));
  const std::string link = dir.file("by-id/usb-Test_Adapter_0001-if00-port0");
  fs::create_symlink(plain->front().device, link);
  const auto linked = platform::system_ports(dir.file("by-id"), "/sys/class/tty")->ports(error);
  ASSERT_TRUE(linked.has_value()) << error;
  // A link may only add a name to a port, never add or drop a port.
  ASSERT_EQ(linked->size(), plain->size());
  for (const platform::PortInfo& p : *linked)
    EXPECT_EQ(p.by_id, p.device == plain->front().device ? link : "") << p.device;
}

struct ProgramRun {
  // Stays -1 when the command could not be started, so it can't be mistaken for the 0 or 2 the
  // tests expect.
  int status = -1;
  std::string output;
};

// Runs the command through the shell and collects its standard output; error output is included
// only because callers append 2>&1. Reading goes on to end of file before pclose, so a long
// listing can't leave the program blocked on a full pipe.
ProgramRun run(const std::string& command) {
  ProgramRun r;
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

struct ProgramCase {
  const char* name;
  // Pasted unquoted into a shell command, so the path must hold no spaces or shell characters.
  const char* exe;
  int com_ports;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ListPortsOption : public ::testing::TestWithParam<ProgramCase> {};

// What the program prints is the system's listing with its own COM ports.
TEST_P(ListPortsOption, PrintsTheSystemsListingAndEnds) {
  const ProgramRun r = run(std::string(GetParam().exe) + " --list-ports 2>&1 </dev/null");
  std::string error;
  const auto ports = platform::system_ports()->ports(error);
  ASSERT_TRUE(ports.has_value()) << error;
  EXPECT_EQ(r.status, 0) << r.output;
  // The whole text is compared, so a stray warning on either stream fails the test. The "may open"
  // verdicts agree because the program runs as the same user as this test.
  EXPECT_EQ(r.output, platform::format_port_list(*ports, platform::access_for_this_user, GetParam().com_ports));
}

TEST_P(ListPortsOption, TakesNoFurtherArgument) {
  const ProgramRun r = run(std::string(GetParam().exe) + " --list-ports /COM2 2>&1 </dev/null");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, std::string(GetParam().name) + ": --list-ports takes no arguments (got \"/COM2\")\n");
}

// The head line of each block: the device and its COM port.
std::vector<std::string> device_lines(const std::string& listing) {
  // Keeps lines that are neither blank nor indented. From "A\n  x\n\nB\n" it returns A and B; text
  // after the last newline is not looked at.
  std::vector<std::string> heads;
  for (size_t from = 0, nl; (nl = listing.find('\n', from)) != std::string::npos; from = nl + 1)
    if (nl > from && listing[from] != ' ') heads.push_back(listing.substr(from, nl - from));
  return heads;
}

// Who may open a device changes its "may open", not whether it is listed.
TEST_P(ListPortsOption, ListsTheSameDevicesToAUserWhoMayOpenNone) {
  if (geteuid() != 0) GTEST_SKIP() << "running the program as the user nobody takes root";
  if (::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "setpriv (util-linux) is not installed";
  if (!ports_test::others_may_run(GetParam().exe)) GTEST_SKIP() << "the user nobody may not run " << GetParam().exe;
  const ProgramRun as_root = run(std::string(GetParam().exe) + " --list-ports 2>&1 </dev/null");
  // Changing the user alone would not do: root's supplementary groups would stay and could still
  // grant access to a device, so they are cleared too.
  const ProgramRun as_nobody = run("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                   std::string(GetParam().exe) + " --list-ports 2>&1 </dev/null");
  ASSERT_EQ(as_root.status, 0) << as_root.output;
  ASSERT_EQ(as_nobody.status, 0) << as_nobody.output;
  // Only the head lines are compared, since the indented lines carry the verdicts that rightly
  // differ between the two users.
  EXPECT_EQ(device_lines(as_nobody.output), device_lines(as_root.output)) << as_nobody.output;
}

INSTANTIATE_TEST_SUITE_P(Programs, ListPortsOption,
                         ::testing::Values(ProgramCase{"4700U", CONFIGURATOR_EXE, 4}, ProgramCase{"TARN", TARN_EXE, 2}),
                         [](const auto& info) { return std::string(info.param.name) == "4700U" ? std::string("configurator") : std::string("TARN"); });

}  // namespace
