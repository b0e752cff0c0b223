// 4700U's command line from any arguments. The results must stay in range
// (COM1 to COM4, speed codes 96, 19 and 38, a message file name of at most
// 14 characters, a command text of at most 99), and the text after "/DEV="
// must never act as an option: putting other text there changes nothing but
// the device path.
#include <cstdint>
#include <string>

#include "configurator/command_line.h"
#include "fuzz/arg_split.h"
#include "fuzz/fuzz_support.h"

namespace {

using configurator::Settings;

void check_ranges(const Settings& s) {
  FUZZ_CHECK(s.port >= 1 && s.port <= 4, "port %d", s.port);
  FUZZ_CHECK(s.baudrate == 96 || s.baudrate == 19 || s.baudrate == 38, "speed code %d", s.baudrate);
  FUZZ_CHECK(s.params.size() <= configurator::kParamsMax, "command text of %zu characters", s.params.size());
  FUZZ_CHECK(s.params_typed.size() == s.params.size(), "typed text %zu, command text %zu", s.params_typed.size(),
             s.params.size());
  for (size_t i = 0; i < s.params.size(); ++i) {
    const auto c = static_cast<unsigned char>(s.params[i]);
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "lower case in the command text at %zu", i);
    FUZZ_CHECK(fuzzsupport::ascii_upper(std::string(1, s.params_typed[i]))[0] == s.params[i],
               "command text is not the typed text upper-cased at %zu", i);
  }
  FUZZ_CHECK(s.msgin_name.size() <= configurator::kMessageFileNameMax, "message file name of %zu characters",
             s.msgin_name.size());
  FUZZ_CHECK(s.msgin_name.find(' ') == std::string::npos, "blank in the message file name");
  FUZZ_CHECK(s.msgin == (s.params.find("/MSGIN=") != std::string::npos), "/MSGIN= seen wrongly");
  FUZZ_CHECK(s.msgin || s.msgin_name.empty(), "a message file name without /MSGIN=");
  FUZZ_CHECK(s.msgout == (s.params.find("/MSGOUT") != std::string::npos), "/MSGOUT seen wrongly");
}

bool same_options(const Settings& a, const Settings& b) {
  return a.port == b.port && a.baudrate == b.baudrate && a.simulated == b.simulated && a.params == b.params &&
         a.params_typed == b.params_typed && a.msgin == b.msgin && a.msgin_name == b.msgin_name &&
         a.msgout == b.msgout && a.help == b.help;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args =
      fuzzsupport::split_args(std::string_view(reinterpret_cast<const char*>(data), size));
  const Settings s = configurator::read_command_line(args);
  check_ranges(s);

  // Where each argument's "/DEV=" is, if it has one; the first one names the device.
  bool first = true;
  for (const std::string& a : args) {
    const size_t at = fuzzsupport::ascii_upper(a).find("/DEV=");
    if (at == std::string::npos) continue;
    if (first) {
      FUZZ_CHECK(s.device_path == a.substr(at + 5), "device path \"%s\", the argument gives \"%s\"",
                 s.device_path.c_str(), a.substr(at + 5).c_str());
      first = false;
    }
  }
  if (first) FUZZ_CHECK(s.device_path.empty(), "device path \"%s\" without /DEV=", s.device_path.c_str());

  for (const char* hostile : fuzzsupport::kHostilePaths) {
    std::vector<std::string> other = args;
    bool any = false;
    for (std::string& a : other) {
      const size_t at = fuzzsupport::ascii_upper(a).find("/DEV=");
      if (at == std::string::npos) continue;
      a = a.substr(0, at + 5) + hostile;
      any = true;
    }
    if (!any) break;
    const Settings t = configurator::read_command_line(other);
    check_ranges(t);
    FUZZ_CHECK(same_options(s, t), "the text after /DEV= changed an option (with \"%s\")", hostile);
  }
  return 0;
}
