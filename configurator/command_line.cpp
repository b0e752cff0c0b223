#include "configurator/command_line.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace configurator {

namespace {

constexpr char kDevOption[] = "/DEV=";
constexpr char kSimOption[] = "/SIM";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The number after the option's first occurrence, read as strtol does in base 10.
bool number_after(const std::string& text, const char* option, long& value) {
  const size_t at = text.find(option);
  if (at == std::string::npos) return false;
  value = std::strtol(text.c_str() + at + std::strlen(option), nullptr, 10);
  return true;
}

// "/SIM" as an option of its own: followed by the end, a blank or the next option.
void take_sim(std::string& arg, Settings& settings) {
  for (size_t from = 0;;) {
    const size_t at = upper(arg).find(kSimOption, from);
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
    const size_t dev = upper(arg).find(kDevOption);
    if (dev != std::string::npos) {
      if (!have_device) {
        settings.device_path = arg.substr(dev + std::strlen(kDevOption));
        have_device = true;
      }
      arg.erase(dev);
    }
    take_sim(arg, settings);
    if (!arg.empty()) rest.push_back(arg);
  }
  return rest;
}

std::string command_text(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += " " + a;
  if (text.size() > kParamsMax) text.resize(kParamsMax);
  return upper(text);
}

void read_port_and_speed(Settings& settings) {
  long value = 0;
  settings.port = 1;
  if (number_after(settings.params, "/COM", value)) settings.port = (value >= 1 && value <= 4) ? static_cast<int16_t>(value) : 1;
  settings.baudrate = 96;
  if (number_after(settings.params, "/BD", value) && (value == 19 || value == 38))
    settings.baudrate = static_cast<int16_t>(value);
}

Settings read_command_line(const std::vector<std::string>& args) {
  Settings settings;
  const std::vector<std::string> rest = take_our_options(args, settings);
  settings.params = command_text(rest);
  read_port_and_speed(settings);
  // "/MSGIN=" and "/MSGOUT" are searched in settings.params by the message
  // file's own reader.
  return settings;
}

}  // namespace configurator
