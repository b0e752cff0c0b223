#include "flashprog/jobs/job_link.h"

namespace flashprog::jobs {

std::string JobLink::open(const std::string& path, uint32_t baud) {
  close();
  received_.clear();
  platform::LineSettings settings;
  settings.baud = static_cast<long>(baud);
  platform::OpenResult opened = open_(path, settings);
  if (!opened.port) return opened.error.empty() ? "cannot open " + path : opened.error;
  port_ = std::move(opened.port);
  port_->set_receive_handler([this](uint8_t b) { received_.push_back(b); });
  port_->set_transmit_source(this);
  return "";
}

void JobLink::close() {
  if (port_) {
    port_->set_transmit_source(nullptr);
    port_->close();
    port_.reset();
  }
  drop_queue();
}

void JobLink::drop_queue() {
  out_.clear();
  taken_ = 0;
}

uint8_t JobLink::take() {
  const uint8_t b = out_[taken_++];
  if (taken_ == out_.size()) {
    drop_queue();
    if (drop_at_end_) received_.clear();
  }
  return b;
}

bool JobLink::send(std::span<const uint8_t> bytes, Answer answer) {
  if (!port_ || port_->lost()) return false;
  drop_at_end_ = answer == Answer::kFollows;
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  port_->kick_transmitter();
  // The transmitter drains the queue at the line rate whatever happens, so
  // this wait needs no deadline of its own; a lost line ends it.
  while (waiting() > 0 && !port_->lost()) waiter_.wait_for_line(std::nullopt);
  if (port_->lost()) {
    drop_queue();
    return false;
  }
  return true;
}

bool JobLink::wait_until(const std::function<bool()>& done, int32_t deadline) {
  // The deadline tick itself still counts: with 100 the loop ends at 101, hence the limit one tick
  // later.
  while (!done() && !lost() && !platform::tick_after(clock_.now(), deadline))
    waiter_.wait_for_line(platform::ticks_after(deadline, 1));
  return done();
}

}  // namespace flashprog::jobs
