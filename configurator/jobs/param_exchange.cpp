#include "configurator/jobs/param_exchange.h"

#include <algorithm>
#include <deque>

#include "configurator/frames.h"
#include "platform/pacer.h"

namespace configurator::jobs {

using platform::ticks_after;

namespace {

constexpr int kShortRead = kShortOrderLength;
constexpr int kWriteAndRead = kDataOrderLength + kShortOrderLength;

// Ticks an answer may take once its order is on the line, behind `ahead`
// orders not answered yet: their answers and its own, two bursts of the
// line and 10 ms for the drive, rounded up to whole ticks, and one tick
// more, as the clock may be about to move on when the order goes.
int32_t answer_ticks(long baud, size_t ahead) {
  const int64_t frame_ns = platform::frame_time_ns(baud);
  const auto answers = static_cast<int64_t>(ahead) + 1;
  const int64_t line_ns =
      (answers * kDataOrderLength + 2 * static_cast<int64_t>(platform::burst_frames(frame_ns))) * frame_ns +
      10'000'000;
  const auto tick_ns = static_cast<int64_t>(1e9 / platform::kTicksPerSecond);
  return static_cast<int32_t>(1 + (line_ns + tick_ns - 1) / tick_ns);
}

}  // namespace

struct ParamExchange::Task {
  int param = 0;
  std::optional<int16_t> wanted;  // a write: the value to write
  bool write_next = false;        // the next ask writes first
  int writes = 0;
  int asks = 0;                   // since the last write
  bool in_flight = false;
  bool queued = false;
  bool done = false;
  std::vector<std::pair<int16_t, int>> votes;  // value, answers that gave it
  std::optional<int16_t> result;
};

struct ParamExchange::Order {
  size_t task;
  int bytes;
  int64_t end;                         // in bytes_queued_
  int32_t wait_ticks;                  // for its answer, once on the line
  std::optional<int32_t> on_line_at;   // the tick the transmitter had taken it by
};

ParamExchange::ParamExchange(const JobLine& line) : line_(line) {}

Failure ParamExchange::read(int axis, std::span<const int> params, std::map<int, int16_t>& values,
                            const Progress& progress) {
  std::vector<Task> tasks;
  for (int p : params) {
    Task t;
    t.param = p;
    tasks.push_back(t);
  }
  const Failure f = run(axis, tasks, kSilentAsks, kExtraAsks, progress);
  for (const Task& t : tasks)
    if (t.result) values[t.param] = *t.result;
  return f;
}

Failure ParamExchange::write(int axis, std::span<const std::pair<int, int16_t>> wanted,
                             std::map<int, int16_t>& read_back, const Progress& progress) {
  std::vector<Task> tasks;
  for (const auto& [p, v] : wanted) {
    Task t;
    t.param = p;
    t.wanted = v;
    t.write_next = true;
    tasks.push_back(t);
  }
  const Failure f = run(axis, tasks, kSilentAsks, kExtraAsks, progress);
  for (const Task& t : tasks)
    if (t.result) read_back[t.param] = *t.result;
  return f;
}

std::optional<int16_t> ParamExchange::probe(int axis, int param, int asks) {
  std::vector<Task> tasks(1);
  tasks.front().param = param;
  if (run(axis, tasks, asks, asks - 1, {}) != Failure::kNone) return std::nullopt;
  return tasks.front().result;
}

Failure ParamExchange::send_short(int axis, uint8_t orderh, uint8_t orderl) {
  std::array<uint8_t, kOutstrSize> outstr{};
  const int n = lay_out_order(outstr, axis, orderh, orderl);
  CircBuffer& out = line_.com.out_buffer(line_.port);
  for (;;) {
    if (line_.com.line_lost(line_.port)) return Failure::kLineLost;
    if (out.buf_length() - out.check_circ_buffer_fill() >= n) break;
    line_.waiter.wait_for_line(std::nullopt);
  }
  line_.com.putsi_com(line_.port, outstr.data(), static_cast<uint16_t>(n));
  bytes_queued_ += n;
  ++stats_.orders;
  while (out.check_circ_buffer_fill() > 0) {
    if (line_.com.line_lost(line_.port)) return Failure::kLineLost;
    line_.waiter.wait_for_line(std::nullopt);
  }
  return Failure::kNone;
}

Failure ParamExchange::run(int axis, std::vector<Task>& tasks, int silent_limit, int extra_asks,
                           const Progress& progress) {
  IbmCom& com = line_.com;
  const int port = line_.port;
  CircBuffer& out = com.out_buffer(port);
  failed_param_ = -1;
  failed_values_.clear();

  std::map<int, size_t> task_of;
  for (size_t i = 0; i < tasks.size(); ++i) task_of[tasks[i].param] = i;
  std::deque<size_t> pending;
  auto requeue = [&](size_t i) {
    Task& t = tasks[i];
    if (t.done || t.in_flight || t.queued) return;
    t.queued = true;
    pending.push_back(i);
  };
  for (size_t i = 0; i < tasks.size(); ++i) requeue(i);

  std::deque<Order> in_flight;
  int in_flight_bytes = 0;
  int silent = 0;
  size_t done = 0;
  auto needed = [&] { return line_clean() ? 1 : kAgreeing; };
  bool confirming = !line_clean();

  // An order given up: its answer is taken to be lost.
  auto give_up = [&](const Order& o) {
    in_flight_bytes -= o.bytes;
    tasks[o.task].in_flight = false;
    ++stats_.asked_again;
    requeue(o.task);
  };

  // Also for a value already taken: an answer after it that says otherwise
  // makes the line noisy, and the value is then read again with the others.
  auto take_vote = [&](size_t i, int16_t value) {
    Task& t = tasks[i];
    auto v = std::find_if(t.votes.begin(), t.votes.end(), [&](const auto& e) { return e.first == value; });
    if (v == t.votes.end()) {
      if (!t.votes.empty()) ++stats_.disagreeing;
      v = t.votes.insert(t.votes.end(), {value, 0});
    }
    if (++v->second < needed() || t.done) return;
    if (t.wanted && value != *t.wanted && t.writes < kWrites) {
      // Perhaps the write never reached the drive: once more.
      t.votes.clear();
      t.write_next = true;
      t.asks = 0;
      return;
    }
    t.done = true;
    t.result = value;
    ++done;
    if (progress) progress(done, tasks.size());
  };

  auto take_answer = [&](const Answer& a) {
    if (a.axis != axis) return;
    auto found = task_of.find(a.param);
    if (found == task_of.end()) return;
    const size_t i = found->second;
    auto mine = std::find_if(in_flight.begin(), in_flight.end(), [&](const Order& o) { return o.task == i; });
    if (mine == in_flight.end()) {
      // Late, for an order already given up: only a plain read may take it,
      // a read-back may tell of the drive before the latest write.
      if (!tasks[i].wanted) take_vote(i, a.value);
      return;
    }
    ++stats_.answers;
    silent = 0;
    // The drive answers in turn: orders sent before this one and not answered never will be.
    while (in_flight.begin() != mine) {
      give_up(in_flight.front());
      in_flight.pop_front();
    }
    in_flight_bytes -= mine->bytes;
    tasks[i].in_flight = false;
    in_flight.pop_front();
    take_vote(i, a.value);
    requeue(i);
  };

  for (;;) {
    if (com.line_lost(port)) return Failure::kLineLost;

    // What has come.
    for (int16_t n; (n = com.check_port_hw(port)) != 0;) {
      if (n < 0) {  // a line error: the driver dropped the faulty byte
        ++line_errors_;
        continue;
      }
      for (int16_t k = 0; k < n; ++k)
        if (auto a = scanner_.feed(static_cast<uint8_t>(com.getc_com(port)))) take_answer(*a);
    }
    stats_.noise_bytes = scanner_.noise_bytes();
    if (!confirming && !line_clean()) {
      // Noise: what one answer said is no longer enough, also for values taken.
      confirming = true;
      for (size_t i = 0; i < tasks.size(); ++i) {
        Task& t = tasks[i];
        if (!t.done) continue;
        t.done = false;
        t.result.reset();
        --done;
        requeue(i);
      }
    }

    // What has reached the line, and what has waited too long for its answer.
    const int32_t now = line_.clock.now();
    const int64_t taken = bytes_queued_ - out.check_circ_buffer_fill();
    for (Order& o : in_flight)
      if (!o.on_line_at && o.end <= taken) o.on_line_at = now;
    for (auto o = in_flight.begin(); o != in_flight.end();) {
      if (o->on_line_at && platform::due(now, ticks_after(*o->on_line_at, o->wait_ticks))) {
        ++silent;
        give_up(*o);
        o = in_flight.erase(o);
      } else {
        ++o;
      }
    }

    if (done == tasks.size()) return Failure::kNone;
    if (silent >= silent_limit) return Failure::kNoAnswer;

    // The next orders, while the window and the queue ahead of the transmitter allow.
    while (!pending.empty()) {
      Task& t = tasks[pending.front()];
      if (t.done) {  // a late answer completed it meanwhile
        t.queued = false;
        pending.pop_front();
        continue;
      }
      const int bytes = t.write_next ? kWriteAndRead : kShortRead;
      const int ahead = out.check_circ_buffer_fill();
      if (in_flight_bytes + bytes > kWindowBytes || (ahead > 0 && ahead + bytes > line_.queue_ahead)) break;
      if (t.asks >= needed() + extra_asks) {
        failed_param_ = t.param;
        for (const auto& vote : t.votes) failed_values_.push_back(vote.first);
        return Failure::kNoAnswer;
      }
      std::array<uint8_t, kOutstrSize> write{}, read{};
      std::array<uint8_t, kWriteAndRead> orders{};
      int n = 0;
      if (t.write_next) {
        n = lay_out_order_data(write, axis, 'W', t.param, *t.wanted);
        std::copy_n(write.begin(), n, orders.begin());
        ++t.writes;
        t.write_next = false;
      }
      const int r = lay_out_order(read, axis, 'R', parameter_character(t.param));
      std::copy_n(read.begin(), r, orders.begin() + n);
      n += r;
      com.putsi_com(port, orders.data(), static_cast<uint16_t>(n));
      bytes_queued_ += n;
      in_flight.push_back(Order{pending.front(), n, bytes_queued_, answer_ticks(line_.baud, in_flight.size()), std::nullopt});
      in_flight_bytes += n;
      ++t.asks;
      t.in_flight = true;
      t.queued = false;
      ++stats_.orders;
      pending.pop_front();
    }

    std::optional<int32_t> deadline;
    for (const Order& o : in_flight) {
      if (!o.on_line_at) continue;
      const int32_t d = ticks_after(*o.on_line_at, o.wait_ticks);
      if (!deadline || platform::tick_after(*deadline, d)) deadline = d;
    }
    if (!deadline) deadline = ticks_after(now, answer_ticks(line_.baud, in_flight.size()));
    line_.waiter.wait_for_line(deadline);
  }
}

}  // namespace configurator::jobs
