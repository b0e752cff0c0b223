#include "flashprog/hex_tokens.h"

namespace flashprog {

namespace {
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

HexTokens::Next HexTokens::next(std::string& RecFile) {
  RecFile.clear();
  int c = std::getc(stream_);
  while (c != EOF && is_space(c)) c = std::getc(stream_);
  if (c == EOF) return std::ferror(stream_) ? Next::ReadFailed : Next::End;
  while (c != EOF && !is_space(c)) {
    if (RecFile.size() == kRecFileChars) return Next::TooLong;
    RecFile.push_back(static_cast<char>(c));
    c = std::getc(stream_);
  }
  if (c == EOF && std::ferror(stream_)) return Next::ReadFailed;
  return Next::Token;
}

}  // namespace flashprog
