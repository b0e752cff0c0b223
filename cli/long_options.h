// GNU-style long options, as the jobs of 4700U and TARN and drivesim read
// their command lines: "--name VALUE", "--name=VALUE" and "--flag", each name
// looked up in the caller's two tables, the arguments taken in order. The
// scan gives the shape and its errors; what an option means, the arguments
// a caller reads its own way, and which options go together stay with the
// caller.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The options without a value; a handler returns false to refuse its option.
using LongFlags = std::map<std::string, std::function<bool()>>;
// The options with a value, the next argument (unless it starts with "--")
// or the text after "=" (which may be empty, or start with "--"); a handler
// returns false for a bad value.
using LongValues = std::map<std::string, std::function<bool(const std::string&)>>;

// An argument where an option is due, split as the scan splits it.
struct LongArgument {
  std::string text;                  // as given
  std::string name;                  // "--name" of "--name=VALUE"; otherwise the text
  std::optional<std::string> value;  // VALUE of "--name=VALUE" (the first "=" splits)
};

// What the caller's own handling made of an argument.
struct OwnArgument {
  enum Kind {
    kNotMine,  // the tables' to look up
    kHandled,  // done with; the scan goes on after it
    kLast,     // done with, and the scan ends there without error
    kRefused,  // the scan ends with `error`
  };
  Kind kind = kNotMine;
  std::string error;

  static OwnArgument not_mine() { return {kNotMine, {}}; }
  static OwnArgument handled() { return {kHandled, {}}; }
  static OwnArgument last() { return {kLast, {}}; }
  static OwnArgument refused(std::string why) { return {kRefused, std::move(why)}; }
};

// Whether `argument` is taken for an option ("--..."), never for the value of
// the option before it; such a value is given as "--name=--VALUE".
bool starts_option(const std::string& argument);

// Whether a program's command line is the jobs' rather than the interactive
// program's: its first argument starts with "-" ("-h" and an unknown "-V"
// alike, and "-" alone). The DOS-style options start with "/"; a file whose
// name starts with "-" is given as "./-NAME".
bool first_argument_is_option(const std::vector<std::string>& args);

// Sees each argument where an option is due before the tables do. `at` is its
// index in the arguments; moving it on takes the arguments after it (a value
// read the caller's way).
using OwnArguments = std::function<OwnArgument(const LongArgument& argument, size_t& at)>;

// Scans `args` (those after the program's name) from the first, handing each
// option to its handler, and stops at the first fault. nullopt when every
// argument was taken; otherwise the error:
//   option NAME takes no value        a flag given "=VALUE"
//   option NAME refused               a flag whose handler returned false
//   unknown option 'ARGUMENT'         in neither table (the argument as given)
//   option NAME needs a value         an option with a value, last or followed by
//                                     an option, without "=VALUE"
//   bad value 'VALUE' for NAME        a value whose handler returned false
// or the error of `own`.
std::optional<std::string> scan_long_options(const std::vector<std::string>& args, const LongFlags& flags,
                                             const LongValues& with_value, const OwnArguments& own = {});

}  // namespace cli
