// The drive's answers as the jobs take them: strictly. An answer is the
// 10-byte frame STX, address character, order letter, parameter character,
// four hex digits, ETX and the XOR checksum of STX through ETX; it counts
// only when all of that holds. Everything else on the line is noise and is
// counted as such, so that a job knows its line is not clean.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace configurator::jobs {

struct Answer {
  int axis = 0;        // address character - 0x30
  int param = 0;       // parameter character - 0x30 (0..207)
  int16_t value = 0;   // the four hex digits, either case
};

class AnswerScanner {
 public:
  static constexpr size_t kAnswerLength = 10;

  // One received byte; an answer when it completes a good one.
  std::optional<Answer> feed(uint8_t byte);

  // Bytes that belonged to no good answer (bad frames, stray bytes).
  unsigned long noise_bytes() const { return noise_bytes_; }
  // Frames that began with STX and failed a check.
  unsigned long bad_frames() const { return bad_frames_; }

 private:
  // Drops the frame begun at the STX in front, keeping what may start the next.
  void resync();

  std::vector<uint8_t> frame_;  // from an STX on
  unsigned long noise_bytes_ = 0;
  unsigned long bad_frames_ = 0;
};

}  // namespace configurator::jobs
