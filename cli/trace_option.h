// "--trace FILE" for the programs with long options (the jobs, drivesim).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// "--trace FILE" and "--trace=FILE" taken out of `args`, for programs with
// long options; the last one counts. nullopt when there is none; `error` set
// (and nullopt) when "--trace" has no file: none follows, or an option does
// ("--trace=--NAME" names a file "--NAME").
std::optional<std::string> take_trace_option(std::vector<std::string>& args, std::string& error);

}  // namespace cli
