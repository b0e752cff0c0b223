// --list-ports on Windows: what a USB adapter's Plug and Play names tell of
// it, and the listing of COM ports, which are the devices themselves there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port_list.h"
#include "platform/win32/usb_identity.h"

namespace {

using platform::PortInfo;
using platform::win32::usb_identity;

struct IdCase {
  const char* name;
  const char* hardware_id;
  const char* instance_id;
  int vendor, product;  // -1: no USB identity
  const char* serial;
};

class UsbIdentityOfIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(UsbIdentityOfIds, ComesFromTheHardwareAndInstanceIds) {
  const IdCase& c = GetParam();
  const auto usb = usb_identity(c.hardware_id, c.instance_id);
  if (c.vendor < 0) {
    EXPECT_FALSE(usb.has_value());
    return;
  }
  ASSERT_TRUE(usb.has_value());
  EXPECT_EQ(usb->vendor, c.vendor);
  EXPECT_EQ(usb->product, c.product);
  EXPECT_EQ(usb->serial, c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, UsbIdentityOfIds,
    ::testing::Values(
        // CDC ACM with a serial number of its own.
        IdCase{"cdc_acm_with_serial", "USB\\VID_2341&PID_0043&REV_0001",
               "USB\\VID_2341&PID_0043\\75830333238351F0E1A1", 0x2341, 0x0043, "75830333238351F0E1A1"},
        // Windows made the instance up: the device has no serial number.
        IdCase{"serial_made_up_by_windows", "USB\\VID_067B&PID_2303&REV_0300",
               "USB\\VID_067B&PID_2303\\5&2C6B1F9&0&2", 0x067B, 0x2303, ""},
        // FTDI's own bus: the identity is in the hardware ID, no USB instance.
        IdCase{"ftdi_bus", "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\VID_0403+PID_6001+A600ABCDA\\0000",
               0x0403, 0x6001, ""},
        // One interface of a composite device names the device's interface, not a serial number.
        IdCase{"composite_interface", "USB\\VID_10C4&PID_EA70&MI_00",
               "USB\\VID_10C4&PID_EA70&MI_00\\6&1A2B3C&0&0000", 0x10C4, 0xEA70, ""},
        IdCase{"lower_case", "usb\\vid_1a86&pid_7523", "USB\\VID_1A86&PID_7523\\ABC", 0x1A86, 0x7523, "ABC"},
        // On-board and other ports have none.
        IdCase{"on_board", "ACPI\\PNP0501", "ACPI\\PNP0501\\1", -1, -1, ""},
        IdCase{"short_vendor", "USB\\VID_12&PID_3456", "USB\\VID_12&PID_3456\\X", -1, -1, ""},
        IdCase{"long_vendor", "USB\\VID_12345&PID_3456", "", -1, -1, ""},
        IdCase{"vid_inside_a_word", "USB\\XVID_1234&PID_3456", "", -1, -1, ""},
        IdCase{"empty", "", "", -1, -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

PortInfo port(const char* device, const char* driver) {
  PortInfo p;
  p.device = device;
  p.driver = driver;
  return p;
}

TEST(WindowsPortListing, NamesEachPortOnceInNumberOrderWithWhatDeviceManagerShows) {
  PortInfo adapter = port("COM12", "FTDIBUS");
  adapter.usb = platform::UsbIdentity{0x0403, 0x6001, "FTDI", "USB Serial Port (COM12)", "A600ABCD"};
  PortInfo onboard = port("COM1", "Serial");
  onboard.by_id = "Communications Port (COM1)";
  const std::vector<PortInfo> ports{adapter, port("COM3", "\\Device\\VCP0"), onboard};
  auto access = [](const std::string& device) {
    return device == "COM3" ? platform::Access{false, "in use by another program"} : platform::Access{true, {}};
  };
  EXPECT_EQ(platform::format_port_list(ports, access, 4),
            "COM1\n"
            "  by-id:         Communications Port (COM1)\n"
            "  driver:        Serial\n"
            "  may open:      yes\n"
            "\n"
            "COM3\n"
            "  driver:        \\Device\\VCP0\n"
            "  may open:      no: in use by another program\n"
            "\n"
            "COM12\n"
            "  driver:        FTDIBUS\n"
            "  USB:           0403:6001\n"
            "  manufacturer:  FTDI\n"
            "  product:       USB Serial Port (COM12)\n"
            "  serial number: A600ABCD\n"
            "  may open:      yes\n");
}

}  // namespace
