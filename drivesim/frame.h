// Frames as the drive sees them on its serial line: an envelope of STX, a
// body, ETX and an XOR checksum, and the raw two-byte monitor request "MR"
// that the boot code listens for between frames.
//
// This is the drive's own reading of the line; it shares nothing with the
// PC programs' frame builders, so that a misread layout shows up as a
// disagreement between the two sides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drivesim {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;

// The longest body the drive accepts: the flash block frame (address,
// 'F', four digits, 256 digits) with some room; longer runs are noise.
inline constexpr size_t kMaxBody = 300;

struct Frame {
  std::string body;  // the bytes between STX and ETX: address character, order, payload
  uint8_t checksum = 0;
  bool checksum_ok = false;
};

struct LineEvent {
  enum Kind { kNothing, kFrame, kMonitorRequest } kind = kNothing;
  Frame frame;
};

// Byte-by-byte reader of the line. Between frames it watches for "MR".
// An STX inside a body starts the frame afresh (no body byte is ever an
// STX, so it marks a frame whose end was lost).
class FrameParser {
 public:
  LineEvent feed(uint8_t byte);
  void reset();

 private:
  enum State { kIdle, kBody, kChecksum } state_ = kIdle;
  std::string body_;
  bool saw_m_ = false;
};

// XOR of STX, the body and ETX.
uint8_t frame_checksum(std::string_view body);
// STX, body, ETX, checksum.
std::string build_frame(std::string_view body);

// 0x30 + (axis AND 0x0F).
char address_char(int axis);
// Four upper-case hex digits, high nibble first.
std::string hex4(uint16_t value);
std::string hex2(uint8_t value);
// Reads hex digits of either case; nullopt on any other character.
std::optional<uint16_t> parse_hex(std::string_view digits);

}  // namespace drivesim
