/*
 * Gathers the arguments that are not its own in a second list, which replaces args only when the
 * scan succeeds; after an error args is unchanged. No trace and an error both give nullopt and
 * error is never cleared here, so it must come in empty.
 */
#include "cli/trace_option.h"

#include "cli/long_options.h"

namespace cli {

std::optional<std::string> take_trace_option(std::vector<std::string>& args, std::string& error) {
  std::optional<std::string> path;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--trace") {
      // The next option is no file name: the file was left out.
      if (i + 1 >= args.size() || args[i + 1].empty() || starts_option(args[i + 1])) {
        error = "--trace needs a file";
        return std::nullopt;
      }
      path = args[++i];
    } else if (a.rfind("--trace=", 0) == 0) {
      if (a.size() == 8) {
        error = "--trace needs a file";
        return std::nullopt;
      }
      path = a.substr(8);
    } else {
      rest.push_back(a);
    }
  }
  args = std::move(rest);
  return path;
}

}  // namespace cli
