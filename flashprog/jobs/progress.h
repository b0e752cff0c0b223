// The progress of a job's phase (programming, verifying, reading): on a
// terminal one line redrawn in place as each block is done, otherwise one
// line at each tenth, so that a log holds ten lines and not a thousand. A
// job on one of several lines gives each block's text to its row instead,
// which draws it (cli::ProgressRows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/tick_clock.h"

namespace flashprog::jobs {

class Progress {
 public:
  enum class Mode { kQuiet, kTerminal, kLog, kRow };
  using Writer = std::function<void(std::string_view)>;

  Progress(Mode mode, Writer write, platform::TickClock& clock) : mode_(mode), write_(std::move(write)), clock_(clock) {}

  void begin(std::string phase, int total_blocks, uint64_t total_bytes);
  void update(int blocks_done, uint64_t bytes_done);
  // Ends the phase's line (a terminal's redrawn line gets its line end).
  void end();

  // The text of one line: phase, blocks, bytes, per cent, bytes/s, time left.
  static std::string line(const std::string& phase, int blocks_done, int total_blocks, uint64_t bytes_done,
                          uint64_t total_bytes, int32_t elapsed_ticks);

 private:
  Mode mode_;
  Writer write_;
  platform::TickClock& clock_;
  std::string phase_;
  int total_blocks_ = 0;
  uint64_t total_bytes_ = 0;
  int32_t started_ = 0;
  int tenths_shown_ = 0;
  size_t drawn_ = 0;  // length of the line on the terminal
  bool open_ = false;
};

}  // namespace flashprog::jobs
