// The COM ports of a Windows machine for --list-ports: the registry's
// SERIALCOMM map names every port the serial drivers made (the kernel's
// device name and the COM name), and SetupAPI's Ports class has what Device
// Manager shows of each: its name there, maker, driver and USB identity.
#include "platform/port_list.h"

#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <map>

#include "platform/win32/serial_port.h"
#include "platform/win32/usb_identity.h"
#include "platform/win32/windows_error.h"

namespace platform {

namespace {

std::string utf8(const wchar_t* s, size_t n) {
  if (n == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s, static_cast<int>(n), out.data(), size, nullptr, nullptr);
  return out;
}

std::string utf8(const std::wstring& s) { return utf8(s.c_str(), s.size()); }

// A string value, up to its first NUL (REG_MULTI_SZ: its first string).
std::wstring until_nul(const std::vector<wchar_t>& buf) {
  return std::wstring(buf.data(), std::find(buf.begin(), buf.end(), L'\0') - buf.begin());
}

// "\Device\Serial0" -> "COM1", from HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. The
// key is not there on a machine without ports: no ports, then.
std::optional<std::map<std::string, std::string>> serialcomm(std::string& error) {
  std::map<std::string, std::string> ports;
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return ports;
  if (opened != ERROR_SUCCESS) {
    error = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM: " + win32::windows_error_text(static_cast<DWORD>(opened));
    return std::nullopt;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD name_len = 256, type = 0;
    std::vector<wchar_t> data(256);
    DWORD data_len = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LONG r = RegEnumValueW(key, i, name, &name_len, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                 &data_len);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    data.resize(data_len / sizeof(wchar_t));
    const std::string com = utf8(until_nul(data));
    if (!com.empty()) ports.emplace(com, utf8(name, name_len));
  }
  RegCloseKey(key);
  return ports;
}

std::string device_property(HDEVINFO set, SP_DEVINFO_DATA& dev, DWORD property) {
  std::vector<wchar_t> buf(512);
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &dev, property, &type, reinterpret_cast<BYTE*>(buf.data()),
                                         static_cast<DWORD>(buf.size() * sizeof(wchar_t)), nullptr))
    return {};
  buf.back() = L'\0';
  return utf8(until_nul(buf));
}

// The COM name the port's driver was given (its "PortName"); "" for an LPT
// port or a device without one.
std::string port_name(HDEVINFO set, SP_DEVINFO_DATA& dev) {
  const HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  std::vector<wchar_t> buf(64);
  DWORD type = 0, len = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
  const LONG r = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &len);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_SZ ? utf8(until_nul(buf)) : std::string();
}

// The COM names among the MS-DOS device names, with the kernel device each
// stands for ("COM3" -> "\Device\VCP0"): also the ports made by a driver
// outside the serial class's map (Wine's dosdevices links are not among them).
std::map<std::string, std::string> dos_com_devices() {
  std::map<std::string, std::string> found;
  std::vector<wchar_t> names(1 << 16);
  DWORD n = 0;
  while ((n = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
         GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1u << 22))
    names.resize(names.size() * 2);
  for (const wchar_t* p = names.data(); p < names.data() + n && *p; p += wcslen(p) + 1) {
    const std::wstring name(p);
    if (name.size() < 4 || _wcsnicmp(name.c_str(), L"COM", 3) != 0 ||
        !std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      continue;
    wchar_t target[512];
    const DWORD t = QueryDosDeviceW(name.c_str(), target, 512);
    found.emplace("COM" + utf8(name.substr(3)), t ? utf8(target, wcslen(target)) : std::string());
  }
  return found;
}

// What Device Manager shows of the present devices of the Ports class, by COM name.
std::map<std::string, PortInfo> device_manager_ports() {
  std::map<std::string, PortInfo> found;
  const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVINFO_DATA dev{};
  dev.cbSize = sizeof dev;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
    PortInfo info;
    info.device = port_name(set, dev);
    if (info.device.rfind("COM", 0) != 0) continue;
    info.driver = device_property(set, dev, SPDRP_SERVICE);
    wchar_t instance[512];
    const std::string instance_id =
        SetupDiGetDeviceInstanceIdW(set, &dev, instance, 512, nullptr) ? utf8(instance, wcslen(instance)) : "";
    info.usb = win32::usb_identity(device_property(set, dev, SPDRP_HARDWAREID), instance_id);
    std::string name = device_property(set, dev, SPDRP_FRIENDLYNAME);
    if (name.empty()) name = device_property(set, dev, SPDRP_DEVICEDESC);
    if (info.usb) {
      info.usb->manufacturer = device_property(set, dev, SPDRP_MFG);
      info.usb->product_name = name;
    } else {
      info.by_id = name;  // an on-board port: "Communications Port (COM1)"
    }
    found.emplace(info.device, std::move(info));
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

class WindowsPorts final : public PortSource {
 public:
  std::optional<std::vector<PortInfo>> ports(std::string& error) override {
    std::optional<std::map<std::string, std::string>> kernel_names = serialcomm(error);
    if (!kernel_names) return std::nullopt;
    kernel_names->merge(dos_com_devices());
    std::map<std::string, PortInfo> described = device_manager_ports();
    std::vector<PortInfo> out;
    for (const auto& [com, kernel_name] : *kernel_names) {
      auto d = described.find(com);
      PortInfo info = d != described.end() ? d->second : PortInfo{};
      info.device = com;
      if (info.driver.empty()) info.driver = kernel_name;  // \Device\Serial0, \Device\VCP0 ...
      out.push_back(std::move(info));
    }
    // A port of the Ports class that has no name yet (its driver still
    // starting) is shown as well.
    for (auto& [com, info] : described)
      if (!kernel_names->count(com)) out.push_back(std::move(info));
    return out;
  }
};

}  // namespace

std::unique_ptr<PortSource> system_ports() { return std::make_unique<WindowsPorts>(); }

Access access_for_this_user(const std::string& device) {
  // No sharing, as the programs open it: refused while another program has it.
  const HANDLE h = CreateFileA(win32::com_device_name(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return {true, {}};
  }
  std::string why = win32::com_open_failure_message(device, GetLastError());
  if (why.rfind(device + ": ", 0) == 0) why.erase(0, device.size() + 2);
  return {false, why};
}

}  // namespace platform
