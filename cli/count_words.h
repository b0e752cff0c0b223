// Counts in the words of the jobs' lines, the same in both programs.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// "1 block", "3 blocks": a count and its noun, which takes an "s" but for one.
std::string counted(uint64_t n, const std::string& noun);

// How far a job had got when it ended early: " after 37 of 90 parameters
// were written to axis 1" from (37, 90, "parameter", "written to axis 1").
std::string done_so_far(uint64_t done, uint64_t total, const std::string& noun, const std::string& what);

}  // namespace cli
