// Options read as DOS programs read their command tail: the text is
// upper-cased, and each option is found by a plain search for its first
// occurrence anywhere in it, so options come in any order and letter case,
// with or without blanks between them. Reading one leaves the text as it is,
// so every search sees the whole text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The letters a to z upper-cased, every other byte as it is and in its place.
std::string upper_case_tail(std::string_view text);

// Where the text right after the first occurrence of `option` begins.
std::optional<size_t> after_option(std::string_view text, std::string_view option);

// The number right after the first occurrence of `option`, as strtol reads
// it in base 10: leading blanks skipped, a sign taken, no digits giving 0.
// nullopt when the option does not occur.
std::optional<long> number_after_option(const std::string& text, std::string_view option);

}  // namespace cli
