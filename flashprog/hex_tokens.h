// The words of a HEX file as a formatted "%s" read gives them: runs of
// characters without white space, each at most RecFile's 255 characters. A
// UTF-8 byte order mark at the start of the file (Windows editors write one)
// is no part of the first word.
#pragma once

#include <array>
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
  int get();
  // The first bytes of the file, looked at for the byte order mark and given back.
  void skip_byte_order_mark();

  std::FILE* stream_;
  bool at_start_ = true;
  std::array<int, 3> given_back_{};
  size_t given_back_count_ = 0;
  size_t given_back_next_ = 0;
};

}  // namespace flashprog
