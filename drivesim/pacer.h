// Lets reply bytes out no faster than a UART at the line speed would: each
// byte leaves when its 10 bit times are over. They are written in bursts, as
// the receiving UART's FIFO hands them over, each burst once its last byte is
// complete: a short reply arrives whole when its last byte would have.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drivesim {

// 10 bit times (start, 8 data, stop) in nanoseconds.
inline int64_t byte_time_ns(long baud) { return baud > 0 ? 10'000'000'000LL / baud : 0; }

// Most bytes written at once: what a PC's UART gathers in its receive FIFO
// before it interrupts (a 16550 at its trigger level of 14). Fewer when no
// more are pending.
constexpr size_t kBurstBytes = 14;

class OutputPacer {
 public:
  // Queues bytes handed over at `now_ns`; an idle line starts sending at once.
  void push(std::string_view bytes, int64_t now_ns) {
    if (bytes.empty()) return;
    if (pending_.empty()) started_ns_ = std::max(started_ns_, now_ns);
    pending_.append(bytes);
  }
  // How many of the pending bytes are completely sent by `now_ns`.
  size_t due(int64_t now_ns, int64_t byte_ns) const {
    if (pending_.empty()) return 0;
    if (byte_ns <= 0) return pending_.size();
    if (now_ns < started_ns_) return 0;
    return static_cast<size_t>(std::min<int64_t>((now_ns - started_ns_) / byte_ns, static_cast<int64_t>(pending_.size())));
  }
  // What to write at `now_ns`: the due bytes once a burst of them is complete
  // (or all that are pending), else nothing.
  size_t due_burst(int64_t now_ns, int64_t byte_ns, size_t burst) const {
    const size_t n = due(now_ns, byte_ns);
    return n >= std::clamp<size_t>(burst, 1, std::max<size_t>(pending_.size(), 1)) ? n : 0;
  }
  std::string_view pending() const { return pending_; }
  // The first `n` pending bytes have left.
  void consume(size_t n, int64_t byte_ns) {
    n = std::min(n, pending_.size());
    pending_.erase(0, n);
    started_ns_ += static_cast<int64_t>(n) * std::max<int64_t>(byte_ns, 0);
  }
  // When the next pending byte will be sent completely.
  std::optional<int64_t> next_due(int64_t byte_ns) const {
    if (pending_.empty()) return std::nullopt;
    return started_ns_ + std::max<int64_t>(byte_ns, 0);
  }
  // When the next write is worth doing: `burst` pending bytes are sent
  // completely, or all of them if fewer are pending.
  std::optional<int64_t> next_burst(int64_t byte_ns, size_t burst) const {
    if (pending_.empty()) return std::nullopt;
    const size_t n = std::clamp<size_t>(burst, 1, pending_.size());
    return started_ns_ + static_cast<int64_t>(n) * std::max<int64_t>(byte_ns, 0);
  }
  void clear() { pending_.clear(); }

 private:
  std::string pending_;
  int64_t started_ns_ = 0;  // when the first pending byte began to be sent
};

}  // namespace drivesim
