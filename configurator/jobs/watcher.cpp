#include "configurator/jobs/watcher.h"

#include <algorithm>
#include <array>

#include "configurator/frames.h"

namespace configurator::jobs {

namespace {

const int64_t kTickUs = static_cast<int64_t>(1e6 / platform::kTicksPerSecond);

// The orders are data reads (the value they carry is ignored), as long as
// the answers: the line to the drive carries them back to back as the
// drive's carries answers, and the answers that come meanwhile are taken at
// the wakes that hand the orders on, where shorter orders would leave gaps
// that the answers each fill with a wake of their own.
//
// They go in pairs, each pair one frame for the transmitter: a
// pseudo-terminal is handed each frame once its line time is over, one wake
// for the pair and the answers that came meanwhile. At 9600 bit/s a pair
// outlasts a burst of line time (20.8 ms against 14.6), which only hands its
// first order to the drive one order's time later; the drive's line stays
// as full. No more than two: a group waits for room for all of it in the
// window (eight orders), and a larger one leaves the drive short of orders
// between two groups.
constexpr size_t kTogether = 2;

// Every order may wait for the transmitter: its time is counted from the
// moment it is on the line, and the window alone bounds the orders in flight.
JobLine all_may_wait(JobLine line) {
  line.queue_ahead = OrderWindow::kWindowBytes;
  return line;
}

}  // namespace

Watcher::Watcher(const JobLine& line, platform::MicrosecondClock& clock, WallClock& wall)
    : window_(all_may_wait(line)), clock_(clock), wall_(wall) {}

WatchEnd Watcher::run(const WatchPlan& plan, const Sample& sample, const AfterWake& after_wake, const Hold& hold) {
  plan_ = plan;
  stats_ = {};
  passes_.clear();
  axes_.clear();
  window_.forget();
  started_ = 0;
  silent_axis_ = 0;
  silent_axis_answered_ = false;
  start_us_ = clock_.now_us();
  next_due_us_ = 0;
  for (int axis : plan_.axes) axes_[axis].last_answer_us = 0;
  if (plan_.axes.empty() || plan_.params.empty()) return WatchEnd::kDone;

  const JobLine& line = window_.line();
  for (bool woke = false;; woke = true) {
    if (window_.line_lost()) return WatchEnd::kLineLost;
    const int64_t now_us = clock_.now_us() - start_us_;
    window_.take_answers([&](const Answer& a) { take_answer(a, now_us); });
    const int32_t now = line.clock.now();
    for (const OrderWindow::Tag overdue : window_.take_overdue(now)) give_up(overdue, now_us);
    stats_.noise_bytes = window_.noise_bytes();
    if (!hand_on(sample)) return WatchEnd::kStopped;
    if (silent_too_long(now_us)) return WatchEnd::kNoAnswer;
    if (woke && after_wake && !after_wake()) return WatchEnd::kStopped;
    if (passes_.empty() && !more_passes(now_us)) return WatchEnd::kDone;
    if (!hold || !hold())
      send_due(now_us);
    else if (window_.empty())
      for (auto& [axis, s] : axes_) s.last_answer_us = now_us;  // nothing asked: no silence

    line.waiter.wait(deadline(now, now_us));
  }
}

Watcher::Pass& Watcher::pass_of(OrderWindow::Tag tag) {
  const uint64_t seq = tag / plan_.params.size();
  return passes_[static_cast<size_t>(seq - passes_.front().seq)];
}

void Watcher::take_answer(const Answer& a, int64_t now_us) {
  const auto mine = window_.answer_for([&](OrderWindow::Tag t) {
    return pass_of(t).sample.axis == a.axis && plan_.params[index_of(t)] == a.param;
  });
  // Late, for an order given up: its pass has a gap there already.
  if (!mine) return;
  for (const OrderWindow::Tag lost : mine->lost) give_up(lost, now_us);
  Pass& p = pass_of(mine->tag);
  time(p, now_us);
  p.sample.values[index_of(mine->tag)] = recorded_value(a.param, a.value);
  --p.open;
  ++stats_.answers;
  AxisState& s = axes_[a.axis];
  s.answered = true;
  s.silent_orders = 0;
  s.last_answer_us = now_us;
}

void Watcher::give_up(OrderWindow::Tag tag, int64_t now_us) {
  Pass& p = pass_of(tag);
  time(p, now_us);
  --p.open;
  ++stats_.lost;
  ++axes_[p.sample.axis].silent_orders;
}

void Watcher::time(Pass& p, int64_t now_us) {
  if (p.timed) return;
  p.timed = true;
  p.sample.micros = now_us;
  p.sample.wall_micros = wall_.now_us();
}

bool Watcher::hand_on(const Sample& sample) {
  while (!passes_.empty() && passes_.front().sent == plan_.params.size() && passes_.front().open == 0) {
    const WatchSample done = std::move(passes_.front().sample);
    passes_.pop_front();
    ++stats_.passes;
    stats_.gaps += static_cast<uint64_t>(std::count(done.values.begin(), done.values.end(), std::nullopt));
    if (!sample(done)) return false;
  }
  return true;
}

bool Watcher::silent_too_long(int64_t now_us) {
  bool all_silent = true;
  for (const auto& [axis, s] : axes_) {
    if (!s.answered && s.silent_orders >= kSilentAsks) {
      silent_axis_ = axis;
      silent_axis_answered_ = false;
      return true;
    }
    all_silent = all_silent && s.silent_orders >= kSilentAsks && now_us - s.last_answer_us >= kSilentLimitUs;
  }
  if (!all_silent) return false;
  // The one silent longest.
  const auto longest = std::min_element(axes_.begin(), axes_.end(), [](const auto& a, const auto& b) {
    return a.second.last_answer_us < b.second.last_answer_us;
  });
  silent_axis_ = longest->first;
  silent_axis_answered_ = true;
  return true;
}

// Whether a pass may still start, now or later.
bool Watcher::more_passes(int64_t now_us) const {
  if (plan_.passes && started_ >= plan_.passes) return false;
  if (!plan_.duration_us) return true;
  return std::max(now_us, next_due_us_) < plan_.duration_us;
}

bool Watcher::start_pass(int64_t now_us) {
  if (!more_passes(now_us) || now_us < next_due_us_) return false;
  const int axis = plan_.axes[static_cast<size_t>(started_ % plan_.axes.size())];
  // Another drive answers only once this one has said all it will.
  if (!passes_.empty() && passes_.back().sample.axis != axis && !window_.empty()) return false;
  Pass p;
  p.seq = started_++;
  p.sample.axis = axis;
  p.sample.values.assign(plan_.params.size(), std::nullopt);
  passes_.push_back(std::move(p));
  if (plan_.interval_us) next_due_us_ = (now_us / plan_.interval_us + 1) * plan_.interval_us;
  return true;
}

void Watcher::send_due(int64_t now_us) {
  constexpr size_t together = kTogether;
  // A group goes once the window has room for all of it; short only where
  // the orders run out (a pass that may not start yet).
  while (window_.room_for(static_cast<int>(together) * kDataOrderLength)) {
    std::array<uint8_t, kTogether * kDataOrderLength> orders{};
    std::array<OrderWindow::Tag, kTogether> tags{};
    std::array<int, kTogether> lengths{};
    size_t n = 0;
    int bytes = 0;
    while (n < together) {
      if (passes_.empty() || passes_.back().sent == plan_.params.size())
        if (!start_pass(now_us)) break;
      Pass& p = passes_.back();
      std::array<uint8_t, kOutstrSize> order{};
      lengths[n] = lay_out_order_data(order, p.sample.axis, 'R', plan_.params[p.sent], 0);
      std::copy_n(order.begin(), lengths[n], orders.begin() + bytes);
      bytes += lengths[n];
      tags[n++] = p.seq * plan_.params.size() + p.sent;
      ++p.sent;
      ++p.open;
      ++stats_.orders;
    }
    if (n == 0) return;
    window_.send(std::span(tags.data(), n), std::span(lengths.data(), n), orders.data());
    if (n < together) return;
  }
}

// The first answer due, or the next pass, whichever comes first.
std::optional<int32_t> Watcher::deadline(int32_t now, int64_t now_us) const {
  std::optional<int32_t> first;
  if (!window_.empty()) first = window_.deadline(now);
  const bool waiting_to_start = passes_.empty() || passes_.back().sent == plan_.params.size();
  if (waiting_to_start && plan_.interval_us && more_passes(now_us) && next_due_us_ > now_us) {
    const auto ticks = static_cast<int32_t>((next_due_us_ - now_us + kTickUs - 1) / kTickUs);
    const int32_t due = platform::ticks_after(now, std::max<int32_t>(ticks, 1));
    if (!first || platform::tick_after(*first, due)) first = due;
  }
  if (!first) first = platform::ticks_after(now, 1);
  return first;
}

}  // namespace configurator::jobs
