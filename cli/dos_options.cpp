/*
 * Finds options by plain substring search and reads their numbers in place, by offset into the
 * text.
 */
#include "cli/dos_options.h"

#include <cstdlib>

namespace cli {

std::string upper_case_tail(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::optional<size_t> after_option(std::string_view text, std::string_view option) {
  const size_t at = text.find(option);
  if (at == std::string_view::npos) return std::nullopt;
  return at + option.size();
}

std::optional<long> number_after_option(const std::string& text, std::string_view option) {
  const std::optional<size_t> from = after_option(text, option);
  if (!from) return std::nullopt;
  // strtol needs the terminator that a string_view may lack; an option that ends the text leaves
  // it only that, and gives 0.
  return std::strtol(text.c_str() + *from, nullptr, 10);
}

}  // namespace cli
