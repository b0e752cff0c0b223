/*
 * Books sent orders in a queue, each with its end position in a running count of queued bytes, so
 * that its answer time can start when the transmitter takes it. send() books orders and queues
 * their bytes; take_overdue() has to be called again and again, as nothing else starts their time.
 * An order leaves through answer_for(), take_overdue() or forget(), and the bytes in flight shrink
 * with it, which lets room_for() say yes again.
 */
#include "configurator/jobs/order_window.h"

#include <algorithm>

#include "configurator/frames.h"
#include "platform/pacer.h"

namespace configurator::jobs {

namespace {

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
  // The division rounds up: a line time of exactly one tick gives 2, one nanosecond more gives 3.
  return static_cast<int32_t>(1 + (line_ns + tick_ns - 1) / tick_ns);
}

}  // namespace

void OrderWindow::take_answers(const std::function<void(const Answer&)>& take) {
  for (int16_t n; (n = line_.com.check_port_hw(line_.port)) != 0;) {
    if (n < 0) {  // a line error: the driver dropped the faulty byte
      ++line_errors_;
      continue;
    }
    for (int16_t k = 0; k < n; ++k)
      if (auto a = scanner_.feed(static_cast<uint8_t>(line_.com.getc_com(line_.port)))) take(*a);
  }
}

bool OrderWindow::room_for(int bytes) const {
  const int ahead = line_.com.out_buffer(line_.port).check_circ_buffer_fill();
  // The queue limit counts only while something is waiting: with 10 bytes ahead and a limit of 12,
  // an order of 4 is held back. An empty buffer takes an order longer than the limit, which could
  // otherwise never go.
  return in_flight_bytes_ + bytes <= kWindowBytes && !(ahead > 0 && ahead + bytes > line_.queue_ahead);
}

void OrderWindow::send(Tag tag, const uint8_t* bytes, int n) {
  const int lengths[] = {n};
  send(std::span<const Tag>(&tag, 1), lengths, bytes);
}

void OrderWindow::send(std::span<const Tag> tags, std::span<const int> lengths, const uint8_t* bytes) {
  int total = 0;
  for (size_t i = 0; i < tags.size() && i < lengths.size(); ++i) {
    total += lengths[i];
    // The end is worked out before put() moves bytes_queued_. Orders booked earlier in this loop
    // already count as ahead, so later ones in a group get at least as long a wait.
    in_flight_.push_back(
        Order{tags[i], lengths[i], bytes_queued_ + total, answer_ticks(line_.baud, in_flight_.size()), std::nullopt});
    in_flight_bytes_ += lengths[i];
  }
  put(bytes, total);
}

void OrderWindow::put(const uint8_t* bytes, int n) {
  line_.com.putsi_com(line_.port, bytes, static_cast<uint16_t>(n));
  bytes_queued_ += n;
}

std::vector<OrderWindow::Tag> OrderWindow::take_overdue(int32_t now) {
  // Bytes queued less bytes still waiting: with 30 queued and 8 waiting, 22 are taken, so an order
  // ending at 20 is on the line and one ending at 30 is not. Bytes from put() count too, or the
  // ends would not match.
  const int64_t taken = bytes_queued_ - line_.com.out_buffer(line_.port).check_circ_buffer_fill();
  for (Order& o : in_flight_)
    if (!o.on_line_at && o.end <= taken) o.on_line_at = now;
  std::vector<Tag> overdue;
  for (auto o = in_flight_.begin(); o != in_flight_.end();) {
    if (o->on_line_at && platform::due(now, platform::ticks_after(*o->on_line_at, o->wait_ticks))) {
      overdue.push_back(o->tag);
      in_flight_bytes_ -= o->bytes;
      o = in_flight_.erase(o);
    } else {
      ++o;
    }
  }
  return overdue;
}

std::optional<OrderWindow::Answered> OrderWindow::answer_for(const std::function<bool(Tag)>& asked) {
  const auto mine = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const Order& o) { return asked(o.tag); });
  if (mine == in_flight_.end()) return std::nullopt;
  Answered a{mine->tag, {}};
  // With A, B and C in flight, an answer for B reports A as lost and leaves C. The tags are copied
  // out before the erase, which invalidates the iterators.
  for (auto o = in_flight_.begin(); o != mine; ++o) a.lost.push_back(o->tag);
  for (auto o = in_flight_.begin(); o != mine + 1; ++o) in_flight_bytes_ -= o->bytes;
  in_flight_.erase(in_flight_.begin(), mine + 1);
  return a;
}

int32_t OrderWindow::deadline(int32_t now) const {
  std::optional<int32_t> first;
  for (const Order& o : in_flight_) {
    if (!o.on_line_at) continue;
    const int32_t d = platform::ticks_after(*o.on_line_at, o.wait_ticks);
    if (!first || platform::tick_after(*first, d)) first = d;
  }
  return first ? *first : platform::ticks_after(now, answer_ticks(line_.baud, in_flight_.size()));
}

void OrderWindow::forget() {
  // bytes_queued_ keeps its value, as the output buffer may still hold bytes it counts.
  in_flight_.clear();
  in_flight_bytes_ = 0;
}

std::vector<OrderWindow::Tag> OrderWindow::tags() const {
  std::vector<Tag> t;
  for (const Order& o : in_flight_) t.push_back(o.tag);
  return t;
}

}  // namespace configurator::jobs
