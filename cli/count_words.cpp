/*
 * Builds count phrases in which the noun agrees with the total but the verb with the done count:
 * "1 of 3 blocks was".
 */
#include "cli/count_words.h"

namespace cli {

std::string counted(uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string done_so_far(uint64_t done, uint64_t total, const std::string& noun, const std::string& what) {
  return " after " + std::to_string(done) + " of " + counted(total, noun) + (done == 1 ? " was " : " were ") + what;
}

}  // namespace cli
