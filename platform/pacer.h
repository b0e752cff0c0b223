// The schedule of a UART's transmitter, for both ends of a line: a frame per
// frame time (10 bit times for 8N1), back to back while bytes wait, each
// byte handed on once its frame is complete. Frames are handed on a burst at
// a time: when a burst's worth is complete, or all that wait if fewer.
//
// A burst is the frames of 14.6 ms of line time, at every speed: 14 frames
// at 9600 bit/s (what a receiving PC's 16550 gathers in its FIFO up to its
// trigger level of 14 before it interrupts), 28 at 19200, 56 at 38400. So a
// loop that keeps a line busy wakes about 69 times a second whatever the
// speed, a run no longer than a burst (every order and answer of both
// programs, but TARN's block frame) arrives whole when its last frame ends,
// as from a UART, and a longer one reaches the far end at most one burst
// late: under a third of the tick that every wait is measured in.
//
// The pacer holds no bytes: its caller says how many wait (the program's
// output buffer, drivesim's replies). Times are nanoseconds on one clock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// The time of one frame of `bits` bit times at `baud` bit/s; 0 (no pacing)
// for a speed of 0.
inline int64_t frame_time_ns(long baud, int bits = 10) {
  return baud > 0 ? static_cast<int64_t>(bits) * 1'000'000'000LL / baud : 0;
}

// The line time of a burst: 14 frames at 9600 bit/s.
inline constexpr int64_t kBurstNs = 14 * 10'000'000'000LL / 9600;

// The frames of a burst at a frame time of `frame_ns`: at least one.
inline size_t burst_frames(int64_t frame_ns) {
  if (frame_ns <= 0) return SIZE_MAX;
  return static_cast<size_t>(std::max<int64_t>(1, (kBurstNs + frame_ns / 2) / frame_ns));
}

class Pacer {
 public:
  // How far the transmitter may fall behind its schedule (a loop that was
  // busy elsewhere) and still hand on what it owes at once; further behind,
  // it begins afresh rather than flood the line.
  static constexpr int64_t kCatchUpFrames = 16;
  static constexpr int64_t kCatchUpNs = 50'000'000;

  explicit Pacer(int64_t frame_ns = 0) : frame_ns_(std::max<int64_t>(frame_ns, 0)) {}

  // A new speed, for the frames not begun yet.
  void set_frame_ns(int64_t frame_ns) { frame_ns_ = std::max<int64_t>(frame_ns, 0); }
  int64_t frame_ns() const { return frame_ns_; }

  // Bytes wait (the transmit interrupt switched on): a transmitter at rest
  // begins its next frame at `now`, but not before its last one has ended.
  void start(int64_t now) {
    if (running_) return;
    running_ = true;
    next_begin_ = std::max(next_begin_, now);
  }
  // Nothing waits any more: at rest from the end of the last frame.
  void stop() { running_ = false; }
  bool running() const { return running_; }
  // When the next frame begins (the first waiting byte's), or the line is free.
  int64_t next_begin() const { return next_begin_; }

  // Of `waiting` bytes, how many to hand on at `now`: every byte whose frame
  // is complete, once a burst is; otherwise none.
  size_t due(int64_t now, size_t waiting) const {
    if (!running_ || waiting == 0) return 0;
    if (frame_ns_ == 0) return waiting;
    if (now < next_begin_) return 0;
    const auto complete = static_cast<size_t>(std::min<int64_t>((now - next_begin_) / frame_ns_,
                                                                static_cast<int64_t>(waiting)));
    return complete >= std::min(burst_frames(frame_ns_), waiting) ? complete : 0;
  }
  // `n` bytes were handed on: the next frame begins after theirs.
  void sent(size_t n) { next_begin_ += static_cast<int64_t>(n) * frame_ns_; }

  // When the next burst of `waiting` bytes is complete; nothing while at
  // rest or with nothing waiting.
  std::optional<int64_t> next_burst(size_t waiting) const {
    if (!running_ || waiting == 0) return std::nullopt;
    if (frame_ns_ == 0) return next_begin_;
    return next_begin_ + static_cast<int64_t>(std::min(burst_frames(frame_ns_), waiting)) * frame_ns_;
  }

  // A line that stood free until `now` sent nothing meanwhile: the next
  // frame begins no earlier than `now`.
  void not_before(int64_t now) {
    if (running_) next_begin_ = std::max(next_begin_, now);
  }
  // The next frame begins at `at`, whatever the schedule said.
  void begin_at(int64_t at) {
    if (running_) next_begin_ = at;
  }

  // Called before due(): a transmitter further behind than it may catch up
  // begins afresh at `now`.
  void catch_up(int64_t now) {
    if (running_ && now - next_begin_ > std::max(kCatchUpFrames * frame_ns_, kCatchUpNs)) next_begin_ = now;
  }
  // The device took its time (slower than our clock, or a far end that
  // stopped reading): every frame not handed on yet begins `ns` later, so
  // that what follows keeps its distance from the stall.
  void delay(int64_t ns) { next_begin_ += std::max<int64_t>(ns, 0); }

 private:
  int64_t frame_ns_;
  int64_t next_begin_ = INT64_MIN / 2;  // when the next frame begins, or the line is free
  bool running_ = false;
};

}  // namespace platform
