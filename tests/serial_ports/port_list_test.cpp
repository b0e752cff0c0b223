// The text of --list-ports, from lists of our own: what each block says, in
// which order the devices come, what is left out when unknown, and that no
// byte from a device's strings reaches the terminal raw.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/port_list.h"

namespace {

using platform::Access;
using platform::PortInfo;
using platform::UsbIdentity;

// Feeds hand-made port lists and access verdicts to the formatter and compares the whole text, so
// spacing, order and blank lines count too. Small helpers build the ports, and a map of refusals
// takes the place of the real access check. Further tests put control bytes into the device's
// strings, then run the listing command on a source that either lists or refuses, with temporary
// files as its two output streams. The command's output is compared with the formatter's, so the
// table's cases vouch for it as well.
PortInfo port(const std::string& device) { return PortInfo{device, {}, {}, std::nullopt, {}}; }

PortInfo ftdi_adapter() {
  PortInfo p = port("/dev/ttyUSB0");
  p.by_id = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  p.driver = "ftdi_sio";
  // The ids must print as four hex digits each, "0403:6001", with the leading zero kept.
  p.usb = UsbIdentity{0x0403, 0x6001, "FTDI", "FT232R USB UART", "A50285BI"};
  return p;
}

// Every device may be opened, except those given a reason.
platform::AccessCheck access_with(std::map<std::string, std::string> refused = {}) {
  // The map is captured by value because the returned check outlives the parameter.
  return [refused](const std::string& device) {
    const auto r = refused.find(device);
    return r == refused.end() ? Access{true, {}} : Access{false, r->second};
  };
}

struct ListCase {
  const char* name;
  std::vector<PortInfo> ports;
  // How many ports get a COM number: with 4, ttyS0 to ttyS3 are COM1 to COM4 and ttyS4 has none.
  int com_ports;
  std::map<std::string, std::string> refused;
  std::string expected;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class PortListText : public ::testing::TestWithParam<ListCase> {};

TEST_P(PortListText, IsAsExpected) {
  const ListCase& c = GetParam();
  EXPECT_EQ(platform::format_port_list(c.ports, access_with(c.refused), c.com_ports), c.expected);
}

// Keeps the devices in the order given, so a case can pass them unsorted and show that the
// formatter sorts.
std::vector<PortInfo> with_driver(std::vector<std::string> devices, const std::string& driver) {
  std::vector<PortInfo> ports;
  for (const std::string& d : devices) {
    PortInfo p = port(d);
    p.driver = driver;
    ports.push_back(p);
  }
  return ports;
}

// One empty line parts the blocks, with none after the last. ttyS ports come first even beyond the
// COM range, so ttyS10 stands before ttyUSB1, and numbers compare by value: as text, ttyUSB10
// would come before ttyUSB2. An empty string drops its line, and so does a USB id of 0:0, though
// the product and serial number beside it still print.
INSTANTIATE_TEST_SUITE_P(
    Lists, PortListText,
    ::testing::Values(
        ListCase{"nothing_present", {}, 4, {}, "No serial devices found.\n"},
        ListCase{"usb_adapter_with_everything_known",
                 {ftdi_adapter()},
                 4,
                 {{"/dev/ttyUSB0", "Permission denied; add your user to the group 'dialout' and log in again"}},
                 "/dev/ttyUSB0\n"
                 "  by-id:         /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                 "  driver:        ftdi_sio\n"
                 "  USB:           0403:6001\n"
                 "  manufacturer:  FTDI\n"
                 "  product:       FT232R USB UART\n"
                 "  serial number: A50285BI\n"
                 "  may open:      no: Permission denied; add your user to the group 'dialout' and log in again\n"},
        ListCase{"on_board_ports_first_as_com_ports_then_the_rest_by_name",
                 with_driver({"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS0", "/dev/ttyACM0"}, "x"),
                 4,
                 {},
                 "/dev/ttyS0 (COM1)\n  driver:        x\n  may open:      yes\n\n"
                 "/dev/ttyS1 (COM2)\n  driver:        x\n  may open:      yes\n\n"
                 "/dev/ttyACM0\n  driver:        x\n  may open:      yes\n\n"
                 "/dev/ttyUSB0\n  driver:        x\n  may open:      yes\n"},
        ListCase{"the_configurator_reaches_com1_to_com4",
                 with_driver({"/dev/ttyS4", "/dev/ttyS3", "/dev/ttyS2"}, "serial"),
                 4,
                 {},
                 "/dev/ttyS2 (COM3)\n  driver:        serial\n  may open:      yes\n\n"
                 "/dev/ttyS3 (COM4)\n  driver:        serial\n  may open:      yes\n\n"
                 "/dev/ttyS4\n  driver:        serial\n  may open:      yes\n"},
        ListCase{"tarn_reaches_com1_and_com2_only",
                 with_driver({"/dev/ttyS2", "/dev/ttyS1"}, "serial"),
                 2,
                 {},
                 "/dev/ttyS1 (COM2)\n  driver:        serial\n  may open:      yes\n\n"
                 "/dev/ttyS2\n  driver:        serial\n  may open:      yes\n"},
        ListCase{"numbers_in_names_sort_as_numbers",
                 with_driver({"/dev/ttyUSB10", "/dev/ttyS10", "/dev/ttyUSB2", "/dev/ttyS5", "/dev/ttyUSB1"}, "d"),
                 4,
                 {},
                 "/dev/ttyS5\n  driver:        d\n  may open:      yes\n\n"
                 "/dev/ttyS10\n  driver:        d\n  may open:      yes\n\n"
                 "/dev/ttyUSB1\n  driver:        d\n  may open:      yes\n\n"
                 "/dev/ttyUSB2\n  driver:        d\n  may open:      yes\n\n"
                 "/dev/ttyUSB10\n  driver:        d\n  may open:      yes\n"},
        ListCase{"what_is_not_known_is_left_out",
                 {PortInfo{"/dev/ttyACM0", {}, {}, UsbIdentity{0, 0, "", "", ""}, {}}},
                 4,
                 {},
                 "/dev/ttyACM0\n  may open:      yes\n"},
        ListCase{"usb_strings_without_ids",
                 {PortInfo{"/dev/ttyACM1", {}, "cdc_acm", UsbIdentity{0, 0, "", "Pico", "E6605838"}, {}}},
                 4,
                 {},
                 "/dev/ttyACM1\n  driver:        cdc_acm\n  product:       Pico\n  serial number: E6605838\n"
                 "  may open:      yes\n"},
        ListCase{"bluetooth_address",
                 {PortInfo{"/dev/rfcomm0", {}, {}, std::nullopt, "00:11:22:33:44:55"}},
                 4,
                 {},
                 "/dev/rfcomm0\n  bluetooth:     00:11:22:33:44:55\n  may open:      yes\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device's strings are the device's to choose: a terminal must not act on them.
TEST(PortListText, NoControlByteOfADeviceReachesTheTerminal) {
  PortInfo p = ftdi_adapter();
  p.usb->manufacturer = "Evil\x1b]0;owned\x07";
  p.usb->product_name = "two\nlines";
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, it
  // would read as \x9b2.
  p.usb->serial = "\x9b" "2J";
  p.by_id = "/dev/serial/by-id/usb-\x1b[31m";
  const std::string text =
      platform::format_port_list({p}, access_with({{"/dev/ttyUSB0", "because\r"}}), 4);
  // Newline is the one byte below 0x20 let through, since the listing ends its own lines with it.
  for (const char c : text)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "raw byte " << int(c) << " in\n" << text;
  // An escaped byte becomes four characters, a backslash, x and two capital hex digits, and the
  // printable rest stays as it was.
  EXPECT_THAT(text, ::testing::HasSubstr("  manufacturer:  Evil\\x1B]0;owned\\x07\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("  product:       two\\x0Alines\n"));
  // Eight lines: device, by-id, driver, USB, manufacturer, product, serial number and may open. A
  // raw newline left in "two\nlines" would make nine.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
}

// A source of our own: a list, or a refusal.
class ListedPorts : public platform::PortSource {
 public:
  explicit ListedPorts(std::optional<std::vector<PortInfo>> ports, std::string error = {})
      : ports_(std::move(ports)), error_(std::move(error)) {}
  std::optional<std::vector<PortInfo>> ports(std::string& error) override {
    // An empty vector is a listing that found nothing; only nullopt is a refusal, and only then is
    // error written.
    if (!ports_) error = error_;
    return ports_;
  }

 private:
  std::optional<std::vector<PortInfo>> ports_;
  std::string error_;
};

// What list_ports wrote to a stream.
std::string contents(std::FILE* f) {
  // A stream just written to must be flushed or repositioned before it is read, and reading has to
  // start at the beginning.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  // c is an int so that EOF stays apart from the byte 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

class ListPortsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
  }
  // Runs even when an assertion in SetUp failed, so either stream may still be null. Closing a
  // tmpfile also deletes it.
  void TearDown() override {
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
  }
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
};

TEST_F(ListPortsCommand, PrintsTheListAndSucceeds) {
  ListedPorts source(std::vector<PortInfo>{ftdi_adapter(), port("/dev/ttyS0")});
  EXPECT_EQ(platform::list_ports(source, access_with(), 2, "TARN", out_, err_), 0);
  const std::string out = contents(out_);
  EXPECT_EQ(out, platform::format_port_list({ftdi_adapter(), port("/dev/ttyS0")}, access_with(), 2));
  // The source gave the USB adapter first, yet ttyS0 must lead; rfind from position 0 can match
  // only at the very start.
  EXPECT_EQ(out.rfind("/dev/ttyS0 (COM1)\n", 0), 0u) << out;
  EXPECT_EQ(contents(err_), "");
}

TEST_F(ListPortsCommand, AnEmptyListIsNoFailure) {
  ListedPorts source(std::vector<PortInfo>{});
  EXPECT_EQ(platform::list_ports(source, access_with(), 4, "4700U", out_, err_), 0);
  EXPECT_EQ(contents(out_), "No serial devices found.\n");
}

TEST_F(ListPortsCommand, ASystemThatCannotListIsReportedWithTheProgramsName) {
  ListedPorts source(std::nullopt, "Permission denied\x1b[2J");
  // A refusal returns 1, leaves out_ empty and puts its message on err_, so a script that reads
  // the list cannot take the message for a device. The reason is escaped like a device's strings.
  EXPECT_EQ(platform::list_ports(source, access_with(), 4, "4700U", out_, err_), 1);
  EXPECT_EQ(contents(out_), "");
  EXPECT_EQ(contents(err_), "4700U: cannot list the serial devices: Permission denied\\x1B[2J\n");
}

}  // namespace
