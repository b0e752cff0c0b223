#include "configurator/jobs/answer_scanner.h"

#include <algorithm>
#include <span>

#include "frames/frame_envelope.h"

namespace configurator::jobs {

namespace {

std::optional<unsigned> hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

constexpr int kFirstParamChar = 0x30, kParamCount = 208;

}  // namespace

void AnswerScanner::resync() {
  ++bad_frames_;
  // The STX that began it is noise; a later STX may begin a good answer.
  auto next = std::find(frame_.begin() + 1, frame_.end(), frames::STX);
  noise_bytes_ += static_cast<unsigned long>(next - frame_.begin());
  frame_.erase(frame_.begin(), next);
}

std::optional<Answer> AnswerScanner::feed(uint8_t byte) {
  if (frame_.empty()) {
    if (byte != frames::STX) {
      ++noise_bytes_;
      return std::nullopt;
    }
    frame_.push_back(byte);
    return std::nullopt;
  }
  frame_.push_back(byte);
  // No byte of an answer's body is an STX (address '0'..'?', a letter, a
  // parameter character of 0x30 and above, hex digits): one there begins
  // the next frame, this one lost its end. The checksum may be anything.
  if (frame_.size() < kAnswerLength && byte == frames::STX) {
    frame_.pop_back();
    resync();
    frame_.push_back(byte);
    return std::nullopt;
  }
  if (frame_.size() < kAnswerLength) return std::nullopt;

  const std::span<const uint8_t> body(frame_.data(), kAnswerLength - 1);
  bool good = frame_[8] == frames::ETX && frames::xor_checksum(body) == frame_[9];
  const int axis = frame_[1] - 0x30;
  const int param = frame_[3] - kFirstParamChar;
  good = good && axis >= 0 && axis <= 15 && param >= 0 && param < kParamCount;
  unsigned value = 0;
  for (size_t i = 4; good && i < 8; ++i) {
    const auto digit = hex_value(frame_[i]);
    good = digit.has_value();
    value = value * 16 + digit.value_or(0);
  }
  if (!good) {
    // Only the checksum's place can hold an STX here: it stays, as the
    // start of the next answer.
    resync();
    return std::nullopt;
  }
  frame_.clear();
  return Answer{axis, param, static_cast<int16_t>(static_cast<uint16_t>(value))};
}

}  // namespace configurator::jobs
