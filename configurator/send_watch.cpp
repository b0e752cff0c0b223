#include "configurator/send_watch.h"

#include <algorithm>

namespace configurator {

namespace {

// "0..41, 60..95" for the numbers first + i whose flag is `want`.
std::string ranges(const bool* flags, int n, int first, bool want) {
  std::string out;
  for (int i = 0; i < n;) {
    if (flags[i] != want) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < n && flags[j + 1] == want) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(first + i);
    if (j > i) out += ".." + std::to_string(first + j);
    i = j + 1;
  }
  return out;
}

}  // namespace

void SendWatch::start() {
  state_.fill(Write::kNotHanded);
  watching_ = true;
  line_was_lost_ = false;
}

void SendWatch::handed(int slot, std::optional<int64_t> end) {
  if (!watching_ || slot < 0 || slot >= kWrites) return;
  state_[slot] = end ? Write::kQueued : Write::kLost;
  end_[slot] = end.value_or(0);
}

void SendWatch::note_taken(int64_t taken) {
  // A frame has left once the byte after it has been taken: the line may
  // lose the byte it is sending when it goes.
  for (int i = 0; i < kWrites; ++i)
    if (state_[i] == Write::kQueued && taken > end_[i]) state_[i] = Write::kOnLine;
}

void SendWatch::line_lost(int64_t taken) {
  if (!watching_) return;
  line_was_lost_ = true;
  note_taken(taken);
  for (Write& w : state_)
    if (w == Write::kQueued) w = Write::kLost;
}

std::optional<std::string> SendWatch::settle(int64_t taken, bool sending) {
  if (!watching_) return std::nullopt;
  note_taken(taken);
  if (sending || std::find(state_.begin(), state_.end(), Write::kQueued) != state_.end()) return std::nullopt;
  watching_ = false;
  if (std::find(state_.begin(), state_.end(), Write::kLost) == state_.end()) return std::nullopt;
  return report();
}

std::string SendWatch::report() const {
  bool sent[kWrites];
  for (int i = 0; i < kWrites; ++i) sent[i] = state_[i] == Write::kOnLine;
  // Without a lost line only a buffer still full at the retry loses an order.
  std::string text = line_was_lost_ ? "Line lost: parameters " : "Output buffer full: parameters ";
  const std::string done = ranges(sent, kBulkCount, 0, true), missing = ranges(sent, kBulkCount, 0, false);
  if (done.empty()) return text + missing + " not sent";
  text += done + " sent";
  if (!missing.empty()) return text + ", " + missing + " not sent";
  return text + ", " + ranges(sent + kBulkCount, kScopeCount, kScopeFirst, false) + " not set to 0";
}

}  // namespace configurator
