#include "configurator/jobs/param_exchange.h"

#include <algorithm>
#include <deque>

#include "configurator/frames.h"
#include "platform/line_tasks.h"
#include "platform/pacer.h"

namespace configurator::jobs {

namespace {

constexpr int kShortRead = kShortOrderLength;
constexpr int kWriteAndRead = kDataOrderLength + kShortOrderLength;

// The bytes of a group: what a burst of line time carries.
int burst_bytes(long baud) {
  return static_cast<int>(
      std::min<size_t>(platform::burst_frames(platform::frame_time_ns(baud)), OrderWindow::kWindowBytes));
}

// A group may wait behind the one before it: an order's time counts from
// the moment it is on the line, and the window alone bounds the orders in
// flight.
JobLine groups_may_wait(JobLine line) {
  line.queue_ahead = OrderWindow::kWindowBytes;
  return line;
}

}  // namespace

// Orders laid out one after the other, to go as one frame.
struct ParamExchange::Group {
  std::array<uint8_t, kWindowBytes> bytes{};
  std::array<OrderWindow::Tag, kWindowBytes / kShortRead> tags{};
  std::array<int, kWindowBytes / kShortRead> lengths{};
  size_t orders = 0;
  int size = 0;  // bytes
};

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

ParamExchange::ParamExchange(const JobLine& line) : window_(groups_may_wait(line)) {}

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
  const JobLine& line = window_.line();
  CircBuffer& out = line.com.out_buffer(line.port);
  for (;;) {
    if (window_.line_lost()) return Failure::kLineLost;
    if (out.buf_length() - out.check_circ_buffer_fill() >= n) break;
    line.waiter.wait_for_line(std::nullopt);
  }
  window_.put(outstr.data(), n);
  ++stats_.orders;
  while (out.check_circ_buffer_fill() > 0) {
    if (window_.line_lost()) return Failure::kLineLost;
    line.waiter.wait_for_line(std::nullopt);
  }
  return Failure::kNone;
}

class ParamExchange::Run {
 public:
  Run(ParamExchange& exchange, int axis, std::vector<Task>& tasks, int silent_limit, int extra_asks,
      const Progress& progress);

  // Orders sent and answers taken until every value stands, or the exchange fails.
  Failure result();

 private:
  bool done() const { return done_ == tasks_.size(); }
  // Answers that must agree before a value stands.
  int needed() const { return exchange_.line_clean() ? 1 : kAgreeing; }

  void queue(size_t task);
  void take_answers();
  void take_answer(const Answer& a);
  void take_vote(size_t task, int16_t value);
  void doubt_taken_values();
  void give_up_overdue(int32_t now);
  void ask_again(size_t task);
  Failure send_due();
  void add(Group& group, size_t task);
  void send(Group& group);
  void wait_for_answers(int32_t now);

  ParamExchange& exchange_;
  OrderWindow& window_;
  const int axis_;
  std::vector<Task>& tasks_;
  const int silent_limit_;
  const int extra_asks_;
  const Progress& progress_;
  const int burst_;              // bytes: the most a group holds
  std::map<int, size_t> task_of_;
  std::deque<size_t> pending_;   // to be asked, the first first
  int silent_ = 0;               // orders in a row whose answer did not come
  size_t done_ = 0;
  bool confirming_;              // the line has shown noise: values need kAgreeing answers
};

ParamExchange::Run::Run(ParamExchange& exchange, int axis, std::vector<Task>& tasks, int silent_limit,
                        int extra_asks, const Progress& progress)
    : exchange_(exchange),
      window_(exchange.window_),
      axis_(axis),
      tasks_(tasks),
      silent_limit_(silent_limit),
      extra_asks_(extra_asks),
      progress_(progress),
      burst_(burst_bytes(window_.line().baud)),
      confirming_(!exchange.line_clean()) {
  window_.forget();
  for (size_t i = 0; i < tasks_.size(); ++i) task_of_[tasks_[i].param] = i;
  for (size_t i = 0; i < tasks_.size(); ++i) queue(i);
}

// A stop because another line failed (LineTaskStopped) sends nothing more
// but waits for the answers to what was sent, or their time, before it goes
// on: a write the drive took is then one the caller was told of.
Failure ParamExchange::Run::result() {
  std::optional<platform::LineTaskStopped> stop;
  for (;;) {
    if (window_.line_lost()) return Failure::kLineLost;
    take_answers();
    const int32_t now = window_.line().clock.now();
    give_up_overdue(now);
    if (stop && (window_.empty() || done())) throw *stop;
    if (done()) return Failure::kNone;
    if (silent_ >= silent_limit_) return Failure::kNoAnswer;
    if (!stop)
      if (const Failure f = send_due(); f != Failure::kNone) return f;
    try {
      wait_for_answers(now);
    } catch (const platform::LineTaskStopped& s) {
      stop = s;
    }
  }
}

void ParamExchange::Run::queue(size_t task) {
  Task& t = tasks_[task];
  if (t.done || t.in_flight || t.queued) return;
  t.queued = true;
  pending_.push_back(task);
}

void ParamExchange::Run::take_answers() {
  window_.take_answers([this](const Answer& a) { take_answer(a); });
  exchange_.stats_.noise_bytes = window_.noise_bytes();
  if (!confirming_ && !exchange_.line_clean()) doubt_taken_values();
}

void ParamExchange::Run::take_answer(const Answer& a) {
  if (a.axis != axis_) return;
  auto found = task_of_.find(a.param);
  if (found == task_of_.end()) return;
  const size_t i = found->second;
  const auto mine = window_.answer_for([i](OrderWindow::Tag t) { return t == i; });
  if (!mine) {
    // Late, for an order already given up: only a plain read may take it,
    // a read-back may tell of the drive before the latest write.
    if (!tasks_[i].wanted) take_vote(i, a.value);
    return;
  }
  ++exchange_.stats_.answers;
  silent_ = 0;
  // The drive answers in turn: orders sent before this one and not answered never will be.
  for (const OrderWindow::Tag lost : mine->lost) ask_again(static_cast<size_t>(lost));
  tasks_[i].in_flight = false;
  take_vote(i, a.value);
  queue(i);
}

// Also for a value already taken: an answer after it that says otherwise
// makes the line noisy, and the value is then read again with the others.
void ParamExchange::Run::take_vote(size_t task, int16_t value) {
  Task& t = tasks_[task];
  auto v = std::find_if(t.votes.begin(), t.votes.end(), [&](const auto& e) { return e.first == value; });
  if (v == t.votes.end()) {
    if (!t.votes.empty()) ++exchange_.stats_.disagreeing;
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
  ++done_;
  if (progress_) progress_(done_, tasks_.size());
}

// Noise: what one answer said is no longer enough, also for values taken.
void ParamExchange::Run::doubt_taken_values() {
  confirming_ = true;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    Task& t = tasks_[i];
    if (!t.done) continue;
    t.done = false;
    t.result.reset();
    --done_;
    queue(i);
  }
}

// What has reached the line, and what has waited too long for its answer.
void ParamExchange::Run::give_up_overdue(int32_t now) {
  for (const OrderWindow::Tag overdue : window_.take_overdue(now)) {
    ++silent_;
    ask_again(static_cast<size_t>(overdue));
  }
}

// An order given up: its answer is taken to be lost.
void ParamExchange::Run::ask_again(size_t task) {
  tasks_[task].in_flight = false;
  ++exchange_.stats_.asked_again;
  queue(task);
}

// The next orders, while the window allows, in groups: no larger than a
// burst (one order at least), nor than what is in flight already.
Failure ParamExchange::Run::send_due() {
  Group group;
  int most = 0;  // bytes in the group under way
  while (!pending_.empty()) {
    Task& t = tasks_[pending_.front()];
    if (t.done) {  // a late answer completed it meanwhile
      t.queued = false;
      pending_.pop_front();
      continue;
    }
    const int bytes = t.write_next ? kWriteAndRead : kShortRead;
    if (group.orders == 0) most = std::clamp(window_.bytes_in_flight(), bytes, std::max(bytes, burst_));
    if (group.size + bytes > most) {
      send(group);
      continue;
    }
    if (!window_.room_for(group.size + bytes)) break;
    if (t.asks >= needed() + extra_asks_) {
      send(group);
      exchange_.failed_param_ = t.param;
      for (const auto& vote : t.votes) exchange_.failed_values_.push_back(vote.first);
      return Failure::kNoAnswer;
    }
    add(group, pending_.front());
    pending_.pop_front();
  }
  send(group);
  return Failure::kNone;
}

// The read, behind the write when one is due.
void ParamExchange::Run::add(Group& group, size_t task) {
  Task& t = tasks_[task];
  std::array<uint8_t, kOutstrSize> write{}, read{};
  int n = 0;
  if (t.write_next) {
    n = lay_out_order_data(write, axis_, 'W', t.param, *t.wanted);
    std::copy_n(write.begin(), n, group.bytes.begin() + group.size);
    ++t.writes;
    t.write_next = false;
  }
  const int r = lay_out_order(read, axis_, 'R', parameter_character(t.param));
  std::copy_n(read.begin(), r, group.bytes.begin() + group.size + n);
  n += r;
  group.tags[group.orders] = task;
  group.lengths[group.orders] = n;
  ++group.orders;
  group.size += n;
  ++t.asks;
  t.in_flight = true;
  t.queued = false;
  ++exchange_.stats_.orders;
}

// One frame for the transmitter: a pseudo-terminal is handed it whole once
// its line time is over, one wake for the group.
void ParamExchange::Run::send(Group& group) {
  if (group.orders == 0) return;
  window_.send(std::span(group.tags.data(), group.orders), std::span(group.lengths.data(), group.orders),
               group.bytes.data());
  group.orders = 0;
  group.size = 0;
}

// Until the first answer is due, or the line has news: bytes taken or received.
void ParamExchange::Run::wait_for_answers(int32_t now) { window_.line().waiter.wait_for_line(window_.deadline(now)); }

Failure ParamExchange::run(int axis, std::vector<Task>& tasks, int silent_limit, int extra_asks,
                           const Progress& progress) {
  failed_param_ = -1;
  failed_values_.clear();
  return Run(*this, axis, tasks, silent_limit, extra_asks, progress).result();
}

}  // namespace configurator::jobs
