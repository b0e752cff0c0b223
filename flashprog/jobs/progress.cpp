/*
 * Turns counts of blocks and bytes into progress text and writes it as the mode asks. begin resets
 * the phase's state and opens it, update writes only while it is open, and end closes it; elapsed
 * time runs from begin.
 */
#include "flashprog/jobs/progress.h"

#include <cstdio>

namespace flashprog::jobs {

std::string Progress::line(const std::string& phase, int blocks_done, int total_blocks, uint64_t bytes_done,
                           uint64_t total_bytes, int32_t elapsed_ticks) {
  // Rounded down: 1536 of 4096 bytes is 37. A phase of no bytes counts as complete, which also
  // avoids dividing by zero.
  const unsigned percent = total_bytes ? static_cast<unsigned>(bytes_done * 100 / total_bytes) : 100;
  char rate[32] = "-- B/s", left[32] = "--:-- left";
  // Without both time and bytes there is no rate to divide by, and the dashes stay. For 1500 of
  // 15000 bytes in 10 s the rate is 150 B/s, and the other 13500 take 90 s, shown as "1:30 left".
  if (elapsed_ticks > 0 && bytes_done > 0) {
    const double seconds = elapsed_ticks / platform::kTicksPerSecond;
    const double per_second = static_cast<double>(bytes_done) / seconds;
    std::snprintf(rate, sizeof rate, "%.0f B/s", per_second);
    const auto remaining = static_cast<long>(static_cast<double>(total_bytes - bytes_done) / per_second + 0.5);
    std::snprintf(left, sizeof left, "%ld:%02ld left", remaining / 60, remaining % 60);
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: %d/%d blocks, %llu/%llu bytes, %u%%, %s, %s", phase.c_str(), blocks_done,
                total_blocks, static_cast<unsigned long long>(bytes_done), static_cast<unsigned long long>(total_bytes),
                percent, rate, left);
  return buf;
}

void Progress::begin(std::string phase, int total_blocks, uint64_t total_bytes) {
  phase_ = std::move(phase);
  total_blocks_ = total_blocks;
  total_bytes_ = total_bytes;
  started_ = clock_.now();
  tenths_shown_ = 0;
  drawn_ = 0;
  open_ = true;
  if (mode_ == Mode::kTerminal || mode_ == Mode::kRow) update(0, 0);
}

void Progress::update(int blocks_done, uint64_t bytes_done) {
  if (!open_ || mode_ == Mode::kQuiet) return;
  const int32_t elapsed = platform::ticks_from(started_, clock_.now());
  if (mode_ == Mode::kLog) {
    const int tenths = total_bytes_ ? static_cast<int>(bytes_done * 10 / total_bytes_) : 10;
    // At 25% the tenth is 2 and a line is written; at 29% it is still 2 and nothing is. A jump
    // over several tenths writes one line.
    if (tenths <= tenths_shown_) return;
    tenths_shown_ = tenths;
    write_(line(phase_, blocks_done, total_blocks_, bytes_done, total_bytes_, elapsed) + "\n");
    return;
  }
  std::string text = line(phase_, blocks_done, total_blocks_, bytes_done, total_bytes_, elapsed);
  if (mode_ == Mode::kRow) {
    write_(text);  // the row's text, with no line end: the row draws it
    return;
  }
  const size_t length = text.size();
  // Blanks over what a longer line before left standing.
  if (length < drawn_) text.append(drawn_ - length, ' ');
  // The length without the blanks, since only visible text needs covering next time: 57 characters
  // after 60 get 3 blanks.
  drawn_ = length;
  write_("\r" + text);
}

void Progress::end() {
  if (!open_) return;
  open_ = false;
  if (mode_ == Mode::kTerminal) write_("\n");
}

}  // namespace flashprog::jobs
