// The reply to an order among the bytes received since the order went out.
// A reply is looked for at every STX. It is given up as damaged once as many
// bytes as a whole reply has have come from the first STX (or from the first
// byte, when no STX came) and they are not a sound reply: nothing that comes
// later can mend it, so the order can be asked again at once. A whole frame
// of the reply's length that is not this reply is a late answer to an earlier
// order, and is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace flashprog::jobs {

struct ReplySearch {
  std::optional<size_t> at;  // where the sound reply begins
  bool damaged = false;
};

// `sound` judges `size` bytes that begin with an STX.
ReplySearch find_reply(std::span<const uint8_t> bytes, size_t size,
                       const std::function<bool(std::span<const uint8_t>)>& sound);

// `frame` is STX, body, ETX and the XOR checksum of STX through ETX.
bool whole_frame(std::span<const uint8_t> frame);

}  // namespace flashprog::jobs
