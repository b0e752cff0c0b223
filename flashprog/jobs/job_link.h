// The flash jobs' line to the monitor: bytes received are kept whole until
// the job drops them (no ring that loses the 512th unread byte), a frame is
// queued whole and handed to the transmitter at the line rate, and every
// wait has a deadline. The line is serviced in the waits, on the job's
// thread, as the interactive program's is; there is no keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace flashprog::jobs {

class JobLink : private platform::TransmitSource {
 public:
  JobLink(platform::SerialOpener open, platform::Waiter& waiter, platform::TickClock& clock)
      : open_(std::move(open)), waiter_(waiter), clock_(clock) {}
  ~JobLink() override { close(); }
  JobLink(const JobLink&) = delete;
  JobLink& operator=(const JobLink&) = delete;

  // Opens `path` at `baud`, 8N1. "" on success, else why not.
  std::string open(const std::string& path, uint32_t baud);
  // Drops DTR and RTS and lets the line go.
  void close();
  bool lost() const { return port_ && port_->lost(); }
  std::string lost_reason() const { return port_ ? port_->lost_reason() : std::string(); }

  // Queues `bytes` and returns once the transmitter has taken the last of
  // them (its frame is over); false when the line was lost meanwhile. For
  // an order that is answered, what was received up to the moment its last
  // byte left is dropped then: no answer to it can come before, so those
  // bytes answer something else (an earlier try's late reply).
  enum class Answer { kFollows, kAny };
  bool send(std::span<const uint8_t> bytes, Answer answer = Answer::kFollows);

  // Every byte received and not dropped, oldest first.
  const std::vector<uint8_t>& received() const { return received_; }
  void drop_received() { received_.clear(); }

  // Sleeps until `done()` holds, the tick clock passes `deadline` or the
  // line is lost; returns done() as it then stands.
  bool wait_until(const std::function<bool()>& done, int32_t deadline);

  platform::TickClock& clock() { return clock_; }

 private:
  size_t waiting() const override { return out_.size() - taken_; }
  uint8_t take() override;
  void drop_queue();
  // send() queues one frame and waits until it is gone: what waits is its rest.
  size_t frame_length(size_t from) const override { return from == 0 ? waiting() : 0; }

  platform::SerialOpener open_;
  platform::Waiter& waiter_;
  platform::TickClock& clock_;
  std::unique_ptr<platform::SerialPort> port_;
  std::vector<uint8_t> received_;
  // The frame being sent and how much of it the transmitter has taken: the
  // buffer is kept from frame to frame.
  std::vector<uint8_t> out_;
  size_t taken_ = 0;
  bool drop_at_end_ = false;
};

}  // namespace flashprog::jobs
