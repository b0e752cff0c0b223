// The options 4700U is started with. Ours ("/DEV=path", "/TRACE=file",
// "/SIM") are taken out of the arguments first, so that a path never reaches
// the searches of the traditional options (an upper-cased "/dev/combo" holds
// "/COM"). The
// rest is joined by blanks into the command text, upper-cased and cut at 99
// characters, and each option is found by a plain search of that text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace configurator {

struct Settings {
  int16_t port = 1;        // "/COM": 1..4
  int16_t baudrate = 96;   // "/BD": speed code 96, 19 or 38
  std::string device_path; // "/DEV=": opened in place of the COM port's device; keeps its case
  bool simulated = false;  // "/SIM": a simulated drive on its own pseudo-terminal
  std::optional<std::string> trace_path;  // "/TRACE=": the line's trace; keeps its case
  std::string params;      // the command text as the searches see it
  std::string params_typed;  // the same text in the letter case typed
  bool msgin = false;        // "/MSGIN=": load the message file msgin_name
  std::string msgin_name;    // at most 14 characters, in the case typed
  bool msgout = false;       // "/MSGOUT": write the dump and end
  bool help = false;         // "-h" or "--help": print the options and end
};

inline constexpr size_t kMessageFileNameMax = 14;

inline constexpr size_t kParamsMax = 99;

// `args`: the arguments after the program's name.
Settings read_command_line(const std::vector<std::string>& args);

// The pieces, in the order read_command_line uses them.
// Removes "/DEV=..." and "/TRACE=..." (the rest of the argument is the
// path; the first one of each counts) and "/SIM" from the arguments and
// notes them.
std::vector<std::string> take_our_options(const std::vector<std::string>& args, Settings& settings);
// The arguments joined by blanks as a command tail (a blank in front of
// each), at most 99 characters, upper-cased.
std::string command_text(const std::vector<std::string>& args);
// The same text before upper-casing.
std::string command_text_as_typed(const std::vector<std::string>& args);
void read_port_and_speed(Settings& settings);
// "/MSGIN=" with the name that follows it, and "/MSGOUT".
void read_message_options(Settings& settings);

// An argument "-h" or "--help".
bool wants_help(const std::vector<std::string>& args);
// What "-h" prints.
const char* usage_text();

}  // namespace configurator
