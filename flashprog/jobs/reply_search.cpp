/*
 * Looks for a sound reply at each STX first, and only when there is none decides whether the bytes
 * are damaged.
 */
#include "flashprog/jobs/reply_search.h"

#include <algorithm>

#include "flashprog/frames.h"

namespace flashprog::jobs {

bool whole_frame(std::span<const uint8_t> frame) {
  const size_t n = frame.size();
  return n >= 3 && frame[0] == STX && frame[n - 2] == ETX && xor_checksum(frame.first(n - 1)) == frame[n - 1];
}

ReplySearch find_reply(std::span<const uint8_t> bytes, size_t size,
                       const std::function<bool(std::span<const uint8_t>)>& sound) {
  ReplySearch r;
  for (size_t i = 0; i + size <= bytes.size(); ++i)
    if (bytes[i] == STX && sound(bytes.subspan(i, size))) {
      r.at = i;
      return r;
    }
  auto stx_from = [&](size_t from) {
    const auto it = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(), STX);
    return it == bytes.end() ? from : static_cast<size_t>(it - bytes.begin());
  };
  // With a size of 8, a whole frame at 0 moves the search to the first STX from 8 on. When fewer
  // than `size` bytes remain, the result is neither found nor damaged: more may come.
  for (size_t from = stx_from(0); from + size <= bytes.size(); from = stx_from(from + size))
    if (!whole_frame(bytes.subspan(from, size))) {
      r.damaged = true;
      break;
    }
  return r;
}

}  // namespace flashprog::jobs
