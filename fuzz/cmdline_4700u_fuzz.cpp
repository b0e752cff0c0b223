// 4700U's command line from any arguments. The results must stay in range
// (COM1 to COM4, speed codes 96, 19 and 38, a message file name of at most
// 14 characters, a command text of at most 99), and the text after "/DEV="
// or "/TRACE=" (the first of them in an argument takes the rest of it) must
// never act as an option: putting other text there changes nothing but that
// path.
#include <cstdint>
#include <cstring>
#include <optional>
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

// Where `option` takes the rest of `arg`: it occurs, and before the other one.
size_t ours_at(const std::string& arg, const char* option, const char* other) {
  const std::string up = fuzzsupport::ascii_upper(arg);
  const size_t at = up.find(option);
  return at != std::string::npos && at < up.find(other) ? at : std::string::npos;
}

// The first argument where `option` takes the rest names its path; whether
// there is one.
bool check_path(const std::vector<std::string>& args, const char* option, const char* other, const std::string& path) {
  for (const std::string& a : args) {
    const size_t at = ours_at(a, option, other);
    if (at == std::string::npos) continue;
    const std::string want = a.substr(at + std::strlen(option));
    FUZZ_CHECK(path == want, "%s path \"%s\", the argument gives \"%s\"", option, path.c_str(), want.c_str());
    return true;
  }
  FUZZ_CHECK(path.empty(), "%s path \"%s\" without it", option, path.c_str());
  return false;
}

// Other text after `option` changes no option, nor the other path.
void check_hostile_paths(const std::vector<std::string>& args, const Settings& s, const char* option,
                         const char* other) {
  for (const char* hostile : fuzzsupport::kHostilePaths) {
    std::vector<std::string> changed = args;
    bool any = false;
    for (std::string& a : changed) {
      const size_t at = ours_at(a, option, other);
      if (at == std::string::npos) continue;
      a = a.substr(0, at + std::strlen(option)) + hostile;
      any = true;
    }
    if (!any) return;
    const Settings t = configurator::read_command_line(changed);
    check_ranges(t);
    FUZZ_CHECK(same_options(s, t), "the text after %s changed an option (with \"%s\")", option, hostile);
    if (option[1] == 'D') {
      FUZZ_CHECK(s.trace_path == t.trace_path, "the text after /DEV= changed the trace (with \"%s\")", hostile);
    } else {
      FUZZ_CHECK(s.device_path == t.device_path, "the text after /TRACE= changed the device (with \"%s\")", hostile);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args =
      fuzzsupport::split_args(std::string_view(reinterpret_cast<const char*>(data), size));
  const Settings s = configurator::read_command_line(args);
  check_ranges(s);

  check_path(args, "/DEV=", "/TRACE=", s.device_path);
  const bool traced = check_path(args, "/TRACE=", "/DEV=", s.trace_path.value_or(""));
  FUZZ_CHECK(traced == s.trace_path.has_value(), "/TRACE= seen wrongly");
  check_hostile_paths(args, s, "/DEV=", "/TRACE=");
  check_hostile_paths(args, s, "/TRACE=", "/DEV=");
  return 0;
}
