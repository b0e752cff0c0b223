/*
 * Reads the line byte by byte into frames, and builds frames and hex text for sending. The parser
 * goes from idle to body at STX, to checksum at ETX, and back to idle after one more byte whatever
 * its value, so a feed() reports at most one event. Reading and building share frame_checksum(),
 * which keeps the two in agreement.
 */
#include "drivesim/frame.h"

namespace drivesim {

LineEvent FrameParser::feed(uint8_t byte) {
  LineEvent event;
  switch (state_) {
    case kIdle:
      if (byte == kStx) {
        body_.clear();
        state_ = kBody;
        saw_m_ = false;
      } else if (saw_m_ && byte == 'R') {
        event.kind = LineEvent::kMonitorRequest;
        saw_m_ = false;
      } else {
        // The M is remembered for one byte only: "MMR" is still a request, "MxR" is not.
        saw_m_ = byte == 'M';
      }
      break;
    case kBody:
      if (byte == kStx) {
        body_.clear();
      } else if (byte == kEtx) {
        state_ = kChecksum;
      } else if (body_.size() >= kMaxBody) {
        state_ = kIdle;
        body_.clear();
      } else {
        body_.push_back(static_cast<char>(byte));
      }
      break;
    case kChecksum:
      // A frame with a wrong checksum is reported too; the receiver must look at checksum_ok.
      event.kind = LineEvent::kFrame;
      event.frame.body = std::move(body_);
      event.frame.checksum = byte;
      event.frame.checksum_ok = frame_checksum(event.frame.body) == byte;
      // A moved-from string has no promised content, so it is emptied explicitly.
      body_.clear();
      state_ = kIdle;
      break;
  }
  return event;
}

void FrameParser::reset() {
  state_ = kIdle;
  body_.clear();
  saw_m_ = false;
}

uint8_t frame_checksum(std::string_view body) {
  uint8_t sum = kStx;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  // For the body "1V" this is 0x02 ^ 0x31 ^ 0x56 ^ 0x03 = 0x66.
  return sum ^ kEtx;
}

std::string build_frame(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 3);
  out.push_back(static_cast<char>(kStx));
  out.append(body);
  out.push_back(static_cast<char>(kEtx));
  out.push_back(static_cast<char>(frame_checksum(body)));
  return out;
}

char address_char(int axis) { return static_cast<char>(0x30 + (axis & 0x0F)); }

static char hex_digit(unsigned nibble) { return "0123456789ABCDEF"[nibble & 0x0F]; }

std::string hex4(uint16_t value) {
  return {hex_digit(value >> 12), hex_digit(value >> 8), hex_digit(value >> 4), hex_digit(value)};
}

std::string hex2(uint8_t value) { return {hex_digit(value >> 4), hex_digit(value)}; }

std::optional<uint16_t> parse_hex(std::string_view digits) {
  // Four digits at most keep the value within 0xFFFF, so the final cast loses nothing.
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    value = value * 16 + d;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace drivesim
