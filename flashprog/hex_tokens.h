// The words of a HEX file as a formatted "%s" read gives them: runs of
// characters without white space, each at most RecFile's 255 characters.
#pragma once

#include <cstdio>
#include <string>

namespace flashprog {

inline constexpr size_t kRecFileChars = 255;

class HexTokens {
 public:
  enum class Next { Token, TooLong, End, ReadFailed };

  explicit HexTokens(std::FILE* stream) : stream_(stream) {}
  // The next token into `RecFile`. TooLong leaves the first 255 characters
  // there and stops; nothing is stored past them.
  Next next(std::string& RecFile);

 private:
  std::FILE* stream_;
};

}  // namespace flashprog
