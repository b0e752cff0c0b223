// The jobs' side of the line to the drives: orders out, back to back while
// at most kWindowBytes of them are unanswered, and answers in, taken
// strictly (AnswerScanner). Each order that asks for an answer is tracked
// under its caller's tag until its answer comes or its time is up; what an
// answer or a missing one means is the caller's (ParamExchange asks again,
// the watch records a gap).
//
// Only a few bytes wait in the output buffer ahead of the transmitter, so
// that each order reaches the drive soon and its answer frees the window
// soon. An order's time starts once the transmitter has taken it: the
// answers of the orders ahead of it and its own, two bursts of the line and
// 10 ms for the drive, and a tick more.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "configurator/jobs/answer_scanner.h"
#include "configurator/serial/ibmcom.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace configurator::jobs {

struct JobLine {
  IbmCom& com;  // with the port open
  int port;
  long baud;    // bit/s, for the time an answer may take
  platform::TickClock& clock;
  platform::Waiter& waiter;
  // Bytes let wait in the output buffer ahead of the transmitter: few, so
  // that the transmitter hands each order on soon after it is queued.
  int queue_ahead = 12;
};

class OrderWindow {
 public:
  static constexpr int kWindowBytes = 80;
  using Tag = uint64_t;

  explicit OrderWindow(const JobLine& line) : line_(line) {}

  const JobLine& line() const { return line_; }
  bool line_lost() const { return line_.com.line_lost(line_.port); }

  // Every byte received so far through the scanner; each good answer to `take`.
  void take_answers(const std::function<void(const Answer&)>& take);

  // Whether an order of `bytes` may go now: the window has room for it,
  // and the transmitter has no more than a few bytes ahead of it.
  bool room_for(int bytes) const;
  // Queues an order that asks for one answer, tracked under `tag`.
  void send(Tag tag, const uint8_t* bytes, int n);
  // Queues orders laid out one after the other in `bytes`, `lengths` long,
  // each asking for one answer and tracked under its tag: the transmitter
  // takes them as one frame and hands them on together.
  void send(std::span<const Tag> tags, std::span<const int> lengths, const uint8_t* bytes);
  // Queues bytes that ask for no answer.
  void put(const uint8_t* bytes, int n);

  // Notes what the transmitter has taken by `now`, and takes out the orders
  // whose answer is overdue: their tags, the oldest first.
  std::vector<Tag> take_overdue(int32_t now);

  // An answer, for the oldest order in flight that `asked` says it answers.
  // The drive answers in turn: the orders sent before that one, still
  // unanswered, never will be; they are taken out too, as `lost`, the
  // oldest first. nullopt (and nothing taken out) when no order in flight
  // asked for it: an answer to one given up, or to nobody.
  struct Answered {
    Tag tag;
    std::vector<Tag> lost;
  };
  std::optional<Answered> answer_for(const std::function<bool(Tag)>& asked);

  // When the first answer in flight is due; without one on the line, the
  // time a new order's answer would take from `now`.
  int32_t deadline(int32_t now) const;
  // Forgets the orders in flight: their answers will be taken for nobody's.
  void forget();

  bool empty() const { return in_flight_.empty(); }
  int bytes_in_flight() const { return in_flight_bytes_; }
  size_t size() const { return in_flight_.size(); }
  // The tags in flight, the oldest first.
  std::vector<Tag> tags() const;

  // Received bytes that were no good answer, and line errors the driver counted.
  unsigned long noise_bytes() const { return scanner_.noise_bytes(); }
  unsigned long line_errors() const { return line_errors_; }

 private:
  struct Order {
    Tag tag;
    int bytes;
    int64_t end;                        // in bytes_queued_
    int32_t wait_ticks;                 // for its answer, once on the line
    std::optional<int32_t> on_line_at;  // the tick the transmitter had taken it by
  };

  JobLine line_;
  AnswerScanner scanner_;
  std::deque<Order> in_flight_;  // sent, not answered, the oldest first
  int in_flight_bytes_ = 0;
  int64_t bytes_queued_ = 0;     // into the output buffer since the port opened
  unsigned long line_errors_ = 0;
};

}  // namespace configurator::jobs
