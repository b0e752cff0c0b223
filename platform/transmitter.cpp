#include "platform/transmitter.h"

#include <algorithm>

#include "platform/line_trace.h"

namespace platform {

std::optional<int64_t> Transmitter::next_due() const {
  if (!source_ || failed_ || !unwritten_.empty() || !pacer_.running()) return std::nullopt;
  const size_t waiting = source_->waiting();
  if (waiting == 0) return std::nullopt;
  return std::max(due_at(group(waiting)), device_busy_until_);
}

bool Transmitter::receive_may_wait(int64_t now) const {
  const std::optional<int64_t> due = next_due();
  if (!due) return false;
  const int64_t held = static_cast<int64_t>(group(source_->waiting())) * pacer_.frame_ns();
  return *due - now <= std::max(kBurstNs, held);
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

size_t Transmitter::group(size_t waiting) const {
  const size_t burst = burst_frames(pacer_.frame_ns());
  const size_t first = std::min(source_->frame_length(0), waiting);
  if (first == 0) return std::min(burst, waiting);  // not framed: a burst of bytes
  if (first > burst) return feed_ == Feed::kWhenSent ? first : burst;
  if (feed_ != Feed::kWhenLineFree) return first;
  size_t n = first;
  while (n < waiting) {
    const size_t frame = std::min(source_->frame_length(n), waiting - n);
    if (frame == 0 || n + frame > burst) break;
    n += frame;
  }
  return n;
}

int64_t Transmitter::due_at(size_t n) const {
  if (feed_ == Feed::kWhenLineFree) return pacer_.next_begin();
  return pacer_.next_begin() + static_cast<int64_t>(n) * pacer_.frame_ns();
}

bool Transmitter::device_lags(int64_t now) {
  const std::optional<size_t> queued = device_.queued();
  if (!queued) return false;
  stats_.max_device_queue = std::max(stats_.max_device_queue, static_cast<int>(*queued));
  if (*queued <= kMaxDeviceQueue) return false;
  // Slower than our clock, or stalled: the group waits until the device has
  // nearly caught up, and what follows keeps its distance.
  const int64_t wait = static_cast<int64_t>(*queued - kMaxDeviceQueue) * pacer_.frame_ns();
  device_busy_until_ = now + wait;
  pacer_.delay(wait);
  return true;
}

// The groups whose time has come. Found empty, the source switches the
// transmitter off until the next kick.
bool Transmitter::hand_on(int64_t now, LineTrace* trace) {
  if (!source_ || !pacer_.running()) return false;
  size_t waiting = source_->waiting();
  if (waiting == 0) {
    pacer_.stop();
    return false;
  }
  if (now < device_busy_until_) return false;
  size_t n = group(waiting);
  if (feed_ == Feed::kWhenLineFree) {
    // A line that stood free has sent nothing meanwhile.
    pacer_.not_before(now);
  } else if (now - due_at(n) > std::max(Pacer::kCatchUpFrames * pacer_.frame_ns(), Pacer::kCatchUpNs)) {
    // Further behind than it may catch up: it begins afresh rather than
    // flood the line, with what is due now and the rest at the line rate.
    pacer_.begin_at(now - static_cast<int64_t>(n) * pacer_.frame_ns());
  }
  if (now < due_at(n) || device_lags(now)) return false;
  // A late service owes more than a group: the groups go one at a time, each
  // handed on before the next is taken, so that the program's buffer is
  // never emptied further ahead of the line than that. A device that paces
  // itself is given one: what it owes is on its way.
  for (;;) {
    burst_.resize(n);
    for (size_t i = 0; i < n; ++i) burst_[i] = source_->take();
    pacer_.sent(n);
    ++stats_.bursts;
    if (trace) trace->sent(burst_.data(), n);
    if (!put(now, burst_) || !unwritten_.empty() || feed_ == Feed::kWhenLineFree) break;
    waiting = source_->waiting();
    if (waiting == 0) break;
    n = group(waiting);
    if (now < due_at(n)) break;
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
