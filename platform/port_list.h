// The serial devices plugged in, for "--list-ports": what each is (driver,
// USB identity), the stable name udev gave it under /dev/serial/by-id, which
// COM port option reaches it, and whether this user may open it.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct UsbIdentity {
  int vendor = 0, product = 0;  // idVendor, idProduct
  std::string manufacturer, product_name, serial;  // "" where the device gives none
};

struct PortInfo {
  std::string device;             // /dev/ttyUSB0
  std::string by_id;              // /dev/serial/by-id/...; "" where udev made none
  std::string driver;             // ftdi_sio, cdc_acm, serial ...; "" if not known
  std::optional<UsbIdentity> usb;
  std::string bluetooth_address;  // rfcomm devices
};

// Where the list comes from: the system, or a test's own list.
class PortSource {
 public:
  virtual ~PortSource() = default;
  // The devices present; nullopt with `error` set when they cannot be listed.
  virtual std::optional<std::vector<PortInfo>> ports(std::string& error) = 0;
};

// The serial devices the system knows: on Windows the registry's SERIALCOMM
// map of COM ports, with what Device Manager shows of each; elsewhere
// libserialport's listing (platform/posix/port_list.h).
std::unique_ptr<PortSource> system_ports();

// "ttyUSB2" before "ttyUSB10": runs of digits compare as numbers.
bool natural_less(const std::string& a, const std::string& b);

struct Access {
  bool may_open = false;
  std::string why_not;  // the reason and what to do about it
};
using AccessCheck = std::function<Access(const std::string& device)>;

// Whether this process's user may read and write `device` (by the effective
// ids and groups, as open would decide), with the permission hint of a
// refused open otherwise. On Windows: whether the port is free, from an
// open for an instant (it is no other program's).
Access access_for_this_user(const std::string& device);

// The listing: the COM ports 1..com_ports first (COMn is /dev/ttyS(n-1) on
// Linux, COMn itself on Windows), then the others in name order (ttyUSB2
// before ttyUSB10), one block each; every text from outside made printable.
std::string format_port_list(std::vector<PortInfo> ports, const AccessCheck& access, int com_ports);

// "--list-ports": the listing on `out`, or the reason on `err`. The exit status.
int list_ports(PortSource& source, const AccessCheck& access, int com_ports, const char* program, std::FILE* out,
               std::FILE* err);

// A program's "--list-ports" with the arguments after it (none are taken):
// the system's devices on stdout. The exit status, 2 for a wrong call.
int list_ports_command(const std::vector<std::string>& rest, const char* program, int com_ports);

}  // namespace platform
