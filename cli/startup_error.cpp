/*
 * Builds the whole line first, then writes it by length and flushes, so it shows at once.
 */
#include "cli/startup_error.h"

#include "cli/printable_text.h"

namespace cli {

std::string StartupError::text() const {
  if (empty()) return {};
  return message + printable(detail) + "\n";
}

void print(std::FILE* out, const StartupError& error) {
  const std::string text = error.text();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace cli
