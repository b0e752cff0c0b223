/*
 * Splits the stream into words one character at a time. The first next() looks for the byte order
 * mark; get() hands out the characters that look gave back before reading on.
 */
#include "flashprog/hex_tokens.h"

namespace flashprog {

namespace {
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
constexpr std::array<int, 3> kByteOrderMark = {0xEF, 0xBB, 0xBF};
}  // namespace

int HexTokens::get() {
  if (given_back_next_ < given_back_count_) return given_back_[given_back_next_++];
  return std::getc(stream_);
}

void HexTokens::skip_byte_order_mark() {
  at_start_ = false;
  for (int want : kByteOrderMark) {
    const int c = std::getc(stream_);
    if (c == EOF) break;
    given_back_[given_back_count_++] = c;
    if (c != want) return;
  }
  // Cleared only for a whole mark; EF BB at the end of the file is given back.
  if (given_back_count_ == kByteOrderMark.size()) given_back_count_ = 0;
}

HexTokens::Next HexTokens::next(std::string& RecFile) {
  if (at_start_) skip_byte_order_mark();
  RecFile.clear();
  int c = get();
  while (c != EOF && is_space(c)) c = get();
  if (c == EOF) return std::ferror(stream_) ? Next::ReadFailed : Next::End;
  while (c != EOF && !is_space(c)) {
    // A 255-character word passes; its 256th character brings TooLong.
    if (RecFile.size() == kRecFileChars) return Next::TooLong;
    RecFile.push_back(static_cast<char>(c));
    c = get();
  }
  if (c == EOF && std::ferror(stream_)) return Next::ReadFailed;
  return Next::Token;
}

}  // namespace flashprog
