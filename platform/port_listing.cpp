/*
 * Turns the records of a PortSource into the text of "--list-ports" and an exit status.
 * list_ports_command turns away stray arguments, then passes the system's source and the real
 * access check to list_ports, which fetches the records, has format_port_list sort and lay them
 * out, and writes the result. Texts that come from devices or the system go through cli::printable
 * before they are written.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/printable_text.h"
#include "platform/port_list.h"
#include "platform/serial_port.h"

namespace platform {

// "ttyUSB2" before "ttyUSB10": runs of digits compare as numbers.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  // Each pass takes a whole run of digits from both names, or one character from both, so i and j
  // stand after parts that compared equal.
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      // Leading zeros go, so that the length tells the size. A run of zeros alone finds npos,
      // which min cuts to the run's length, leaving "".
      na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
      nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
      // Without zeros the longer run is the larger number: "2" comes before "10". No run is
      // converted, so none can overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name has run out: the one with nothing left comes first. "tty01" and "tty1" both end here
  // with 0 left, so neither is less.
  return a.size() - i < b.size() - j;
}

namespace {

// 1..com_ports for the on-board port that a /COMn option opens, else 0.
int com_number(const std::string& device, int com_ports) {
  for (int n = 1; n <= com_ports; ++n)
    if (device == com_port_device(n)) return n;
  return 0;
}

std::string hex4(int v) {
  char buf[8];
  // The mask keeps this to four digits, within buf.
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return buf;
}

void add_field(std::string& out, const char* label, const std::string& value) {
  if (value.empty()) return;
  std::string line = std::string("  ") + label + ":";
  // Values start in column 18. The longest label, "serial number", takes 16 with indent and colon;
  // one of more than 14 characters would lose its end here.
  line.resize(17, ' ');
  out += line + cli::printable(value) + "\n";
}

}  // namespace

std::string format_port_list(std::vector<PortInfo> ports, const AccessCheck& access, int com_ports) {
  std::stable_sort(ports.begin(), ports.end(), [com_ports](const PortInfo& a, const PortInfo& b) {
    const int ca = com_number(a.device, com_ports), cb = com_number(b.device, com_ports);
    // On-board ports have a number from 1 and go first, by that number; the others all have 0 and
    // fall through to the name order.
    if ((ca != 0) != (cb != 0)) return ca != 0;
    if (ca != cb) return ca < cb;
    return natural_less(a.device, b.device);
  });
  if (ports.empty()) return "No serial devices found.\n";
  std::string out;
  for (const PortInfo& p : ports) {
    if (!out.empty()) out += "\n";
    out += cli::printable(p.device);
    // On Windows the device is the COM port itself.
    const std::string com = "COM" + std::to_string(com_number(p.device, com_ports));
    if (com != "COM0" && com != p.device) out += " (" + com + ")";
    out += "\n";
    add_field(out, "by-id", p.by_id);
    add_field(out, "driver", p.driver);
    if (p.usb) {
      // Both ids 0 count as not known, and the line is left out.
      if (p.usb->vendor || p.usb->product) add_field(out, "USB", hex4(p.usb->vendor) + ":" + hex4(p.usb->product));
      add_field(out, "manufacturer", p.usb->manufacturer);
      add_field(out, "product", p.usb->product_name);
      add_field(out, "serial number", p.usb->serial);
    }
    add_field(out, "bluetooth", p.bluetooth_address);
    const Access a = access(p.device);
    add_field(out, "may open", a.may_open ? std::string("yes") : "no: " + a.why_not);
  }
  return out;
}

int list_ports(PortSource& source, const AccessCheck& access, int com_ports, const char* program, std::FILE* out,
               std::FILE* err) {
  std::string error;
  const std::optional<std::vector<PortInfo>> ports = source.ports(error);
  if (!ports) {
    std::fprintf(err, "%s: cannot list the serial devices: %s\n", program, cli::printable(error).c_str());
    return 1;
  }
  const std::string text = format_port_list(*ports, access, com_ports);
  std::fputs(text.c_str(), out);
  // fputs may leave text in the buffer; the flush lets a failed write of it show in the exit
  // status.
  return std::fflush(out) == 0 ? 0 : 1;
}

int list_ports_command(const std::vector<std::string>& rest, const char* program, int com_ports) {
  if (!rest.empty()) {
    std::fprintf(stderr, "%s: --list-ports takes no arguments (got \"%s\")\n", program, cli::printable(rest[0]).c_str());
    return 2;
  }
  const std::unique_ptr<PortSource> source = system_ports();
  return list_ports(*source, access_for_this_user, com_ports, program, stdout, stderr);
}

}  // namespace platform
