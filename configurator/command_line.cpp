/*
 * Turns the arguments into Settings in two stages. The options that carry paths, and the simulator
 * switch, are cut out argument by argument; what is left is joined into one text, kept both
 * upper-cased and as typed, and the remaining options are searched for in that. The readers of
 * that text rely on the earlier steps: both texts must be filled in, and the device path must be
 * known before the port is read.
 */
#include "configurator/command_line.h"

#include <cstring>
#include <optional>

#include "cli/dos_options.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace configurator {

namespace {

constexpr char kDevOption[] = "/DEV=";
constexpr char kTraceOption[] = "/TRACE=";
constexpr char kSimOption[] = "/SIM";

using cli::number_after_option;
using cli::upper_case_tail;

// "/SIM" as an option of its own: followed by the end, a blank or the next option.
void take_sim(std::string& arg, Settings& settings) {
  // After an erase the text behind has moved up to the same place, so the search resumes there:
  // "/SIM/SIM" loses both. A longer word such as "/SIMPLE" is left alone and the search goes on
  // past its first four characters.
  for (size_t from = 0;;) {
    const size_t at = upper_case_tail(arg).find(kSimOption, from);
    if (at == std::string::npos) return;
    const size_t end = at + std::strlen(kSimOption);
    if (end == arg.size() || arg[end] == ' ' || arg[end] == '/') {
      settings.simulated = true;
      arg.erase(at, end - at);
      from = at;
    } else {
      from = end;
    }
  }
}

}  // namespace

std::vector<std::string> take_our_options(const std::vector<std::string>& args, Settings& settings) {
  std::vector<std::string> rest;
  bool have_device = false;
  for (std::string arg : args) {
    // "/DEV=" and "/TRACE=" each take the rest of the argument: the first of
    // them in it takes the other too.
    const std::string up = upper_case_tail(arg);
    // Positions found in the upper-cased copy are used to cut arg itself, which keeps the path in
    // the case typed.
    const size_t dev = up.find(kDevOption);
    const size_t trace = up.find(kTraceOption);
    if (dev != std::string::npos && (trace == std::string::npos || dev < trace)) {
      // A flag rather than a test for an empty path, so that a first "/DEV=" with nothing after it
      // still counts as the first.
      if (!have_device) {
        settings.device_path = arg.substr(dev + std::strlen(kDevOption));
        have_device = true;
      }
      // What stands before the option stays for the later searches: "/BD19/DEV=/dev/x" leaves
      // "/BD19".
      arg.erase(dev);
    } else if (trace != std::string::npos) {
      if (!settings.trace_path) settings.trace_path = arg.substr(trace + std::strlen(kTraceOption));
      arg.erase(trace);
    }
    // Comes after the cuts above, so that "/SIM" inside a path is not taken for the option.
    take_sim(arg, settings);
    if (!arg.empty()) rest.push_back(arg);
  }
  return rest;
}

std::string command_text_as_typed(const std::vector<std::string>& args) {
  std::string text;
  // The blank in front counts towards the limit: "/COM2" and "/BD19" give " /COM2 /BD19", 12
  // characters.
  for (const std::string& a : args) text += " " + a;
  if (text.size() > kParamsMax) text.resize(kParamsMax);
  return text;
}

// Cut first, then upper-cased, so both texts end at the same character.
std::string command_text(const std::vector<std::string>& args) { return upper_case_tail(command_text_as_typed(args)); }

// Needs params and device_path already set. "/COM2" sets the port alone; a number above 4 leaves
// the port at 1 and fills in device_path instead.
void read_port_and_speed(Settings& settings) {
  settings.port = 1;
  const auto com = number_after_option(settings.params, "/COM");
  if (com && *com >= 1 && *com <= 4) settings.port = static_cast<int16_t>(*com);
  // Windows names its ports COMn for any n: /COM12 opens COM12 through the
  // line's device, as /DEV=COM12 does (a /DEV= given wins).
  if (com && *com > 4 && *com <= platform::kHighestComNumber && settings.device_path.empty())
    settings.device_path = platform::com_port_device(static_cast<int>(*com));
  // Any code but 19 and 38 ends up as 96, without an error.
  settings.baudrate = 96;
  if (const auto bd = number_after_option(settings.params, "/BD"); bd && (*bd == 19 || *bd == 38))
    settings.baudrate = static_cast<int16_t>(*bd);
}

void read_message_options(Settings& settings) {
  // The search is in the upper-cased text, the name is taken from the text
  // as typed: upper-casing keeps every character in its place.
  const std::optional<size_t> name_at = cli::after_option(settings.params, "/MSGIN=");
  // Set even when no name follows; msgin_name is then empty.
  settings.msgin = name_at.has_value();
  settings.msgin_name.clear();
  if (settings.msgin) {
    const std::string& typed = settings.params_typed;
    // The position comes from params but is used in params_typed, so the two must be the same text
    // but for case. Blanks after the "=" are skipped: "/MSGIN= a.txt /BD19" gives "a.txt".
    size_t from = *name_at;
    while (from < typed.size() && typed[from] == ' ') ++from;
    size_t to = from;
    while (to < typed.size() && typed[to] != ' ' && to - from < kMessageFileNameMax) ++to;
    settings.msgin_name = typed.substr(from, to - from);
  }
  settings.msgout = cli::after_option(settings.params, "/MSGOUT").has_value();
}

bool wants_help(const std::vector<std::string>& args) {
  // A whole argument in exactly this case; "-H" does not count.
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") return true;
  return false;
}

const char* usage_text() {
  // The words for /COMn are the system's.
  static const std::string text =
         std::string("Usage: 4700U [options]\n"
                     "The parameter configurator of the KEP 4700 drives.\n"
                     "\n") +
         (platform::kWindows ? "  /COMn         COM port n (default 1)\n"
                             : "  /COMn         COM port n, 1 to 4, that is /dev/ttyS0 to /dev/ttyS3 (default 1)\n") +
         "  /BDnn         line speed: 96 = 9600, 19 = 19200, 38 = 38400 bit/s (default 96)\n"
         "  /MSGIN=file   load parameter names and screen texts from a message file\n"
         "                (at most 14 characters, ended by a blank)\n"
         "  /MSGOUT       write the names and texts in force to MSGOUT.TXT and end\n"
         "  /DEV=path     use this serial device for the COM port (the rest of the argument)\n"
         "  /SIM          work with a simulated drive (drivesim) instead of a device\n"
         "  /TRACE=file   write every byte on the line, with its time, and what happens\n"
         "                to the line to this file (the rest of the argument)\n"
         "  -h, --help    show this help and end\n"
         "  --list-ports  list the serial devices present and whether you may open them,\n"
         "                then end (first argument only)\n"
         "\n"
         "Options may come in any order and letter case, with or without blanks\n"
         "between them; only the first 99 characters of the options are read.\n";
  // The pointer stays valid after the return because text is static.
  return text.c_str();
}

Settings read_command_line(const std::vector<std::string>& args) {
  Settings settings;
  // Looks at the arguments as given, before any are cut or joined.
  settings.help = wants_help(args);
  const std::vector<std::string> rest = take_our_options(args, settings);
  settings.params = command_text(rest);
  settings.params_typed = command_text_as_typed(rest);
  read_port_and_speed(settings);
  read_message_options(settings);
  return settings;
}

}  // namespace configurator
