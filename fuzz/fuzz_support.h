// What every fuzz target shares: a broken invariant aborts with its reason
// (libFuzzer keeps the input, the replay test fails), a cursor over the
// input bytes, and scratch files for the readers that only take a path.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/scratch_dir.h"

namespace fuzzsupport {

[[noreturn]] inline void broken(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

inline void broken(const char* file, int line, const char* fmt, ...) {
  std::fprintf(stderr, "%s:%d: invariant broken: ", file, line);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::abort();
}

// Takes the input apart from the front; past the end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }
  size_t left() const { return size_ - at_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view take(size_t n) {
    if (n > left()) n = left();
    std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return s;
  }
  std::string_view rest() { return take(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A directory of this process's own, removed at exit; its paths stay short
// so that they fit the programs' 80-character name buffers.
inline const test_support::ScratchDir& scratch() {
  static const test_support::ScratchDir dir("/tmp/kepfuzz");
  return dir;
}

}  // namespace fuzzsupport

#define FUZZ_CHECK(cond, ...)                                           \
  do {                                                                  \
    if (!(cond)) ::fuzzsupport::broken(__FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
