#include "platform/posix/port_list.h"

#include <fcntl.h>
#include <libserialport.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/posix/serial_open_error.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string canonical_or_same(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::canonical(path, ec);
  return ec ? path : p.string();
}

// The name of what a sysfs link (driver, subsystem) points at; "" if none.
std::string link_name(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

std::string text_or_empty(const char* s) { return s ? std::string(s) : std::string(); }

// libserialport for the devices and their USB identity: it leaves out the
// virtual consoles and pseudo-terminals, and the 8250 ports that the kernel
// keeps without a UART behind them. It knows neither udev's by-id names nor
// the driver, those come from the links and sysfs; and it opens the 8250
// ports of the legacy platform device to ask their type, so that a user who
// may not open them would not see them: the serial core's own "type" adds
// them back.
class SystemPorts final : public PortSource {
 public:
  SystemPorts(std::string by_id_dir, std::string sys_class_tty)
      : by_id_dir_(std::move(by_id_dir)), sys_class_tty_(std::move(sys_class_tty)) {}

  std::optional<std::vector<PortInfo>> ports(std::string& error) override {
    sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) {
      char* message = sp_last_error_message();
      error = message && *message ? message : "the system gives no list of serial devices";
      sp_free_error_message(message);
      return std::nullopt;
    }
    const std::map<std::string, std::string> by_id = links_by_target(by_id_dir_);
    auto complete = [&](PortInfo& info) {
      if (const auto link = by_id.find(canonical_or_same(info.device)); link != by_id.end())
        info.by_id = link->second;
      info.driver = tty_driver(sys_class_tty_, fs::path(info.device).filename().string());
    };
    std::vector<PortInfo> found;
    for (sp_port** p = list; *p; ++p) {
      PortInfo info;
      info.device = text_or_empty(sp_get_port_name(*p));
      if (info.device.empty()) continue;
      complete(info);
      switch (sp_get_port_transport(*p)) {
        case SP_TRANSPORT_USB: {
          UsbIdentity usb;
          if (sp_get_port_usb_vid_pid(*p, &usb.vendor, &usb.product) != SP_OK) usb.vendor = usb.product = 0;
          usb.manufacturer = text_or_empty(sp_get_port_usb_manufacturer(*p));
          usb.product_name = text_or_empty(sp_get_port_usb_product(*p));
          usb.serial = text_or_empty(sp_get_port_usb_serial(*p));
          info.usb = usb;
          break;
        }
        case SP_TRANSPORT_BLUETOOTH:
          info.bluetooth_address = text_or_empty(sp_get_port_bluetooth_address(*p));
          break;
        case SP_TRANSPORT_NATIVE:
          break;
      }
      found.push_back(std::move(info));
    }
    sp_free_port_list(list);
    for (const std::string& name : uarts_in_sysfs(sys_class_tty_)) {
      const std::string device = "/dev/" + name;
      if (std::any_of(found.begin(), found.end(), [&](const PortInfo& p) { return p.device == device; })) continue;
      PortInfo info;
      info.device = device;
      complete(info);
      found.push_back(std::move(info));
    }
    return found;
  }

 private:
  const std::string by_id_dir_;
  const std::string sys_class_tty_;
};

}  // namespace

std::unique_ptr<PortSource> system_ports(std::string by_id_dir, std::string sys_class_tty) {
  return std::make_unique<SystemPorts>(std::move(by_id_dir), std::move(sys_class_tty));
}

std::unique_ptr<PortSource> system_ports() { return system_ports("/dev/serial/by-id", "/sys/class/tty"); }

std::map<std::string, std::string> links_by_target(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_symlink(ec)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  std::map<std::string, std::string> links;
  for (const std::string& name : names) {
    const std::string link = dir + "/" + name;
    const fs::path target = fs::canonical(link, ec);
    if (!ec) links.emplace(target.string(), link);  // a dangling link leads nowhere
  }
  return links;
}

std::vector<std::string> uarts_in_sysfs(const std::string& sys_class_tty) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(sys_class_tty, ec), end; !ec && it != end; it.increment(ec)) {
    std::FILE* f = std::fopen((it->path() / "type").c_str(), "re");
    if (!f) continue;
    int type = 0;
    const bool read = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    if (read && type != 0) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), natural_less);
  return names;
}

std::string tty_driver(const std::string& sys_class_tty, const std::string& tty_name) {
  std::error_code ec;
  fs::path dev = fs::canonical(fs::path(sys_class_tty) / tty_name / "device", ec);
  if (ec) return {};
  // Every device has its subsystem link; above the last one the chain ends.
  for (; fs::is_symlink(dev / "subsystem", ec); dev = dev.parent_path()) {
    if (link_name(dev / "subsystem") == "serial-base") continue;
    const std::string driver = link_name(dev / "driver");
    if (!driver.empty()) return driver;
  }
  return {};
}

Access access_for_this_user(const std::string& device) {
  // The effective ids, as open decides; a plain access() would ask for the real ones.
  if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return {true, {}};
  const int e = errno;
  std::string why = error_text(e);
  if (e == EACCES || e == EPERM) {
    const std::string hint = permission_hint(device);
    if (!hint.empty()) why += "; " + hint;
  }
  return {false, why};
}

}  // namespace platform
