/*
 * Walks the arguments once from the left and offers each to the caller's own hook, then to the
 * flags, then to the options with a value. Handlers run as their options are met, so those before
 * a fault have already taken effect when the error comes back.
 */
#include "cli/long_options.h"

namespace cli {

bool starts_option(const std::string& argument) { return argument.rfind("--", 0) == 0; }

bool first_argument_is_option(const std::vector<std::string>& args) {
  return !args.empty() && args.front().rfind('-', 0) == 0;
}

std::optional<std::string> scan_long_options(const std::vector<std::string>& args, const LongFlags& flags,
                                             const LongValues& with_value, const OwnArguments& own) {
  for (size_t i = 0; i < args.size(); ++i) {
    LongArgument a{args[i], args[i], std::nullopt};
    if (const size_t eq = a.text.find('='); a.text.rfind("--", 0) == 0 && eq != std::string::npos) {
      a.name.resize(eq);
      a.value = a.text.substr(eq + 1);
    }
    if (own) {
      // The hook gets the loop's own index: if it moves that on by one, the argument after is
      // consumed as well.
      OwnArgument mine = own(a, i);
      if (mine.kind == OwnArgument::kHandled) continue;
      if (mine.kind == OwnArgument::kLast) return std::nullopt;
      if (mine.kind == OwnArgument::kRefused) return std::move(mine.error);
    }
    if (auto f = flags.find(a.name); f != flags.end()) {
      if (a.value) return "option " + a.name + " takes no value";
      if (!f->second()) return "option " + a.name + " refused";
      continue;
    }
    auto s = with_value.find(a.name);
    if (s == with_value.end()) return "unknown option '" + a.text + "'";
    if (!a.value) {
      // A next argument that is an option is no value: the value was left out.
      if (i + 1 >= args.size() || starts_option(args[i + 1])) return "option " + a.name + " needs a value";
      // Steps onto the value, and the loop's step then passes it: in "--port 3 --x", i goes from 0
      // to 1, then 2.
      a.value = args[++i];
    }
    if (!s->second(*a.value)) return "bad value '" + *a.value + "' for " + a.name;
  }
  return std::nullopt;
}

}  // namespace cli
