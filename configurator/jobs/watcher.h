// A drive's live values read over and over: one pass reads every watched
// parameter of one axis once, and yields one WatchSample; with several axes
// the passes take them in turn. Used by --watch and --events, and by a
// full-screen view that keeps the program's one wait: it is given a call
// after every wake of the wait (where it reads keys and draws) and may end
// the watch there.
//
// Pacing: the orders keep the line full as the other jobs' do (OrderWindow),
// as data reads queued a group at a time (watcher.cpp says why). Passes of
// one axis overlap: the next pass's orders follow the last one's at once,
// while its answers are still coming. A sample's time is that of
// its pass's first answer (or, without one, of its first order given up):
// when the drive was heard, not when the order was queued, which may be
// several passes ahead. Passes of several axes do
// not: a pass of another axis starts once every order of the one before is
// answered or given up, so that two drives never answer at once. With an
// interval, a pass starts on a grid from the start of the watch (no drift);
// the wait's deadlines are ticks, so it starts up to one tick (55 ms) late. A pass due while the one
// before is still being asked starts once that one has gone out; the starts
// it missed are not made up.
//
// Integrity: a value is taken only from an answer that AnswerScanner took
// (frame, checksum) for the axis and parameter of an order in flight. A
// missing answer (its time up, or a later order answered first), or one
// that does not hold, is a gap in that pass: it is not asked again, as the
// next pass reads it anyway and asking again would hold up every pass
// behind it; nor is a value ever carried over from another pass. Unlike the
// other jobs, the watch cannot make two answers agree, as a live value
// moves between them: a value is as sure as the frame's checksum makes it.
//
// The end: after `passes`, or once `duration_us` has passed (no pass starts
// after it; those under way are finished); when the line is lost; when an
// axis never answers its first kSilentAsks orders (the wrong speed or axis,
// most likely); when no watched axis has answered for kSilentLimitUs; or
// when the caller says so. A pass not finished then is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "configurator/jobs/order_window.h"
#include "configurator/jobs/param_exchange.h"
#include "configurator/jobs/wall_clock.h"
#include "configurator/jobs/watch_sample.h"
#include "platform/microsecond_clock.h"

namespace configurator::jobs {

struct WatchPlan {
  std::vector<int> axes{1};    // a pass each, in this order, over and over
  std::vector<int> params;     // read in every pass, in this order
  int64_t interval_us = 0;     // between the starts of two passes; 0: back to back
  uint64_t passes = 0;         // 0: no limit
  int64_t duration_us = 0;     // 0: no limit
};

enum class WatchEnd { kDone, kStopped, kNoAnswer, kLineLost };

struct WatchStats {
  uint64_t passes = 0;        // handed on
  uint64_t gaps = 0;          // values missing in them
  unsigned long orders = 0;
  unsigned long answers = 0;  // that counted
  unsigned long lost = 0;     // orders whose answer did not come, or did not count
  unsigned long noise_bytes = 0;
};

class Watcher {
 public:
  // Orders in a row without an answer that make an axis silent.
  static constexpr int kSilentAsks = ParamExchange::kSilentAsks;
  static constexpr int64_t kSilentLimitUs = 30'000'000;

  // Each finished pass, in order; false ends the watch (kStopped).
  using Sample = std::function<bool(const WatchSample&)>;
  // After every wake of the wait; false ends the watch (kStopped). The
  // wait ends for a key that waits (Waiter::wait): the call takes it, or
  // the next wait ends at once again.
  using AfterWake = std::function<bool()>;
  // While it says true no order is sent (the answers to those on their way
  // are still taken, or given up): for a view that no one can see.
  using Hold = std::function<bool()>;

  // `clock`: the times of the samples, from the start of the watch.
  Watcher(const JobLine& line, platform::MicrosecondClock& clock, WallClock& wall);

  WatchEnd run(const WatchPlan& plan, const Sample& sample, const AfterWake& after_wake = {}, const Hold& hold = {});

  const WatchStats& stats() const { return stats_; }
  // The axis whose silence ended the watch (kNoAnswer), and whether it had answered before.
  int silent_axis() const { return silent_axis_; }
  bool silent_axis_answered() const { return silent_axis_answered_; }

 private:
  struct Pass {
    uint64_t seq;
    WatchSample sample;
    size_t sent = 0;  // orders of it queued
    size_t open = 0;  // of them, neither answered nor given up
    bool timed = false;
  };
  struct AxisState {
    bool answered = false;
    int silent_orders = 0;      // in a row
    int64_t last_answer_us = 0;  // or the start, or the last wake of a hold with nothing asked
  };

  Pass& pass_of(OrderWindow::Tag tag);
  size_t index_of(OrderWindow::Tag tag) const { return static_cast<size_t>(tag % plan_.params.size()); }
  void take_answer(const Answer& a, int64_t now_us);
  void give_up(OrderWindow::Tag tag, int64_t now_us);
  void time(Pass& p, int64_t now_us);
  // Hands on the passes done, the oldest first; false when the caller ends the watch.
  bool hand_on(const Sample& sample);
  bool silent_too_long(int64_t now_us);
  bool more_passes(int64_t now_us) const;
  bool start_pass(int64_t now_us);
  void send_due(int64_t now_us);
  std::optional<int32_t> deadline(int32_t now, int64_t now_us) const;

  OrderWindow window_;
  platform::MicrosecondClock& clock_;
  WallClock& wall_;
  WatchPlan plan_;
  WatchStats stats_;
  int64_t start_us_ = 0;
  int64_t next_due_us_ = 0;  // from the start
  uint64_t started_ = 0;
  std::deque<Pass> passes_;  // started, not handed on, the oldest first
  std::map<int, AxisState> axes_;
  int silent_axis_ = 0;
  bool silent_axis_answered_ = false;
};

}  // namespace configurator::jobs
