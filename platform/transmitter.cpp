#include "platform/transmitter.h"

#include <algorithm>

#include "platform/line_trace.h"

namespace platform {

std::optional<int64_t> Transmitter::next_due() const {
  if (!source_ || failed_ || !unwritten_.empty()) return std::nullopt;
  const std::optional<int64_t> due = pacer_.next_burst(source_->waiting());
  if (!due) return std::nullopt;
  return std::max(*due, device_busy_until_);
}

bool Transmitter::service(int64_t now, bool writable, LineTrace* trace) {
  if (failed_) return false;
  if (!unwritten_.empty()) {
    if (!writable) return false;
    std::vector<uint8_t> rest;
    rest.swap(unwritten_);
    if (!put(now, rest)) return false;
    if (!unwritten_.empty()) return false;
    pacer_.delay(now - stalled_since_);
  }
  return hand_on(now, trace);
}

// The bytes whose frames are over, once a burst is. Found empty, the source
// switches the transmitter off until the next kick.
bool Transmitter::hand_on(int64_t now, LineTrace* trace) {
  if (!source_ || !pacer_.running()) return false;
  const size_t waiting = source_->waiting();
  if (waiting == 0) {
    pacer_.stop();
    return false;
  }
  if (now < device_busy_until_) return false;
  pacer_.catch_up(now);
  const size_t n = pacer_.due(now, waiting);
  if (n == 0) return false;
  if (const std::optional<size_t> queued = device_.queued()) {
    stats_.max_device_queue = std::max(stats_.max_device_queue, static_cast<int>(*queued));
    if (*queued > kMaxDeviceQueue) {
      // The device is slower than our clock, or stalled: the burst waits
      // until it has nearly caught up, and what follows keeps its distance.
      const int64_t wait = static_cast<int64_t>(*queued - kMaxDeviceQueue) * pacer_.frame_ns();
      device_busy_until_ = now + wait;
      pacer_.delay(wait);
      return false;
    }
  }
  // A late service owes more than a burst: it goes a burst at a time, each
  // handed on before the next is taken, so that the program's buffer is
  // never emptied further ahead of the line than a UART's FIFO would be.
  const size_t burst = burst_frames(pacer_.frame_ns());
  for (size_t left = n; left > 0 && !failed_ && unwritten_.empty();) {
    const size_t k = std::min(left, burst);
    burst_.resize(k);
    for (size_t i = 0; i < k; ++i) burst_[i] = source_->take();
    pacer_.sent(k);
    left -= k;
    ++stats_.bursts;
    if (trace) trace->sent(burst_.data(), k);
    put(now, burst_);
  }
  if (source_->waiting() == 0) pacer_.stop();
  return true;
}

bool Transmitter::put(int64_t now, std::span<const uint8_t> bytes) {
  const std::optional<size_t> taken = device_.write(bytes);
  if (!taken) {
    failed_ = true;
    return false;
  }
  if (*taken < bytes.size()) {
    // The far end has stopped reading: the rest goes once the device is
    // writable, and the schedule waits for it.
    if (unwritten_.empty()) stalled_since_ = now;
    unwritten_.insert(unwritten_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*taken), bytes.end());
  }
  return true;
}

}  // namespace platform
