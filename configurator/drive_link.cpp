#include "configurator/drive_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "configurator/modes.h"

namespace configurator {

using platform::ticks_after;

void DriveLink::send_order(int axe_add, int orderh, int orderl) {
  const int n = lay_out_order(outstr_, axe_add, orderh, orderl);
  send_com(c_.port, outstr_.data(), n);
}

void DriveLink::send_order_data(int axe_add, int order, int adresse, int param) {
  const int n = lay_out_order_data(outstr_, axe_add, order, adresse, param);
  send_com(c_.port, outstr_.data(), n);
  last_data_order_end_ = last_frame_end_;
  if ((order & 0xFF) == 'W' && axe_add != 0 && c_.mode != kSendingAll)
    send_order(axe_add, 'R', parameter_character(adresse));
}

void DriveLink::send_special_order(const char* s) {
  const int n = lay_out_special_order(outstr_, s);
  send_com(c_.port, outstr_.data(), n);
}

void DriveLink::sleep_past(int32_t deadline) {
  for (;;) {
    c_.keys.hold_waiting_keys();
    if (platform::tick_after(c_.clock.now(), deadline)) return;
    c_.waiter.wait(ticks_after(deadline, 1));
  }
}

bool DriveLink::let_output_drain() {
  const int32_t limit = ticks_after(c_.clock.now(), kDrainTicks);
  while (c_.com.out_buffer(c_.port).check_circ_buffer_fill() > 0 && !c_.com.line_lost(c_.port)) {
    if (platform::tick_after(c_.clock.now(), limit)) return false;
    c_.keys.hold_waiting_keys();
    // Each burst the transmitter takes from the buffer ends the sleep.
    c_.waiter.wait(ticks_after(limit, 1));
  }
  return true;
}

void DriveLink::send_com(int port, const uint8_t* outstr, int nr) {
  const uint16_t n = static_cast<uint16_t>(nr);
  last_frame_end_.reset();
  // Noted before putsi_com, which empties the buffer of a lost line.
  if (c_.com.line_lost(port)) note_line_lost();
  if (c_.com.putsi_com(port, outstr, n) == 1) {
    queued(n);
    return;
  }
  // One retry once the clock has passed the next tick. The line is serviced
  // meanwhile, and each burst it takes from the buffer ends the sleep: once
  // the frame fits it goes at once, and only a buffer that stays full all
  // that time loses it.
  const int32_t deadline = ticks_after(c_.clock.now(), c_.delta_50ms);
  for (;;) {
    c_.keys.hold_waiting_keys();
    if (platform::tick_after(c_.clock.now(), deadline) || output_room() >= nr || c_.com.line_lost(port)) break;
    c_.waiter.wait(ticks_after(deadline, 1));
  }
  if (c_.com.line_lost(port)) note_line_lost();
  if (c_.com.putsi_com(port, outstr, n) == 1) queued(n);
}

void DriveLink::queued(int n) {
  if (taken_at_loss_) return;  // taken by a lost line, into nothing
  bytes_queued_ += n;
  last_frame_end_ = bytes_queued_;
}

int64_t DriveLink::bytes_taken() const {
  if (taken_at_loss_) return *taken_at_loss_;
  return bytes_queued_ - c_.com.out_buffer(c_.port).check_circ_buffer_fill();
}

void DriveLink::note_tick() {
  const int32_t now = c_.clock.now();
  if (now != noted_tick_) {
    taken_a_tick_before_ = taken_this_tick_;
    noted_tick_ = now;
  }
  taken_this_tick_ = bytes_taken();
}

void DriveLink::note_line_lost() {
  if (!taken_at_loss_) taken_at_loss_ = std::min(taken_a_tick_before_, bytes_taken());
}

void DriveLink::line_opened_again() {
  if (taken_at_loss_) bytes_queued_ = *taken_at_loss_;
  taken_at_loss_.reset();
  taken_this_tick_ = taken_a_tick_before_ = bytes_queued_;
}

void DriveLink::clear_receive_text() { tbuf2_.fill('\0'); }

bool DriveLink::bytes_waiting() { return c_.com.in_buffer(c_.port).check_circ_buffer_fill() > 0; }

int DriveLink::output_room() const {
  const CircBuffer& out = c_.com.out_buffer(c_.port);
  return out.buf_length() - out.check_circ_buffer_fill();
}

int DriveLink::drop_through(int e, int len) {
  char* text = tbuf2_.data();
  std::memmove(text, text + e + 1, static_cast<size_t>(len - e - 1));
  len -= e + 1;
  text[len] = '\0';
  return len;
}

void DriveLink::take_answer(int e) {
  char* text = tbuf2_.data();
  rx_last_axeadd_ = static_cast<int16_t>(static_cast<uint8_t>(text[e - 7]) - 0x30);
  if (rx_last_axeadd_ >= 0 && rx_last_axeadd_ < 16) axes_heard_ |= static_cast<uint16_t>(1u << rx_last_axeadd_);
  if (c_.mode == kOffline) echo_.emplace(text + e - 7, 7);
  const int p = static_cast<uint8_t>(text[e - 5]) - 0x30;
  // The value's four digits; reading stops at the ETX anyway.
  const char digits[5] = {text[e - 4], text[e - 3], text[e - 2], text[e - 1], '\0'};
  const long v = std::strtol(digits, nullptr, 16);
  // While a set is being sent, answers are only late replies to reads made
  // before it: they would put the drive's old values over ones not yet sent.
  if (c_.mode == kSendingAll && p < kBulkCount) return;
  if (p >= 0 && p < kParamCount && !held_.test(static_cast<size_t>(p))) {
    c_.params.param_value[p] = static_cast<int16_t>(v & 0xFFFF);
    c_.params.param_known[p] = true;
  }
}

int DriveLink::readcom() {
  if (c_.com.check_port_hw(c_.port) <= 0) return 0;
  const int n = c_.com.check_port_hw(c_.port);
  char* text = tbuf2_.data();
  int len = static_cast<int>(std::strlen(text));
  tbuf2_len_ = static_cast<int16_t>(len);
  // What does not fit waits in the port's buffer for the next call.
  const int take = std::min(n, kReceiveTextSize - 1 - len);
  for (int i = 0; i < take; ++i) {
    const uint8_t b = static_cast<uint8_t>(c_.com.getc_com(c_.port));
    text[len++] = static_cast<char>(b == 0 ? 0xFF : b);
  }
  text[len] = '\0';

  while (len > kTrimLength) {
    const void* etx = std::memchr(text, ETX, static_cast<size_t>(len));
    if (etx == nullptr) {
      len = 0;
      text[0] = '\0';
      break;
    }
    len = drop_through(static_cast<int>(static_cast<const char*>(etx) - text), len);
  }

  int count = 0;
  for (const void* etx; (etx = std::memchr(text, ETX, static_cast<size_t>(len))) != nullptr;) {
    const int e = static_cast<int>(static_cast<const char*>(etx) - text);
    if (e < kAnswerSpan || static_cast<uint8_t>(text[e - kAnswerSpan]) != STX) {
      ++count;
      len = drop_through(e, len);
      continue;
    }
    // An answer is judged by the checksum after its ETX: until that byte has
    // come the answer waits here for the next call.
    if (e + 1 >= len) break;
    ++count;
    int last = e + 1;  // the checksum goes with its frame, so a checksum of 0x03 is no ETX
    if (checksum_right(e)) {
      bad_checksums_in_a_row_ = 0;
      take_answer(e);
    } else {
      ++bad_checksums_;
      ++bad_checksums_in_a_row_;
      // Where the checksum should be an STX may begin the next answer (the
      // checksum itself was lost): it stays.
      if (static_cast<uint8_t>(text[e + 1]) == STX) last = e;
    }
    len = drop_through(last, len);
  }
  return count;
}

bool DriveLink::checksum_right(int e) const {
  const auto* frame = reinterpret_cast<const uint8_t*>(tbuf2_.data()) + e - kAnswerSpan;
  const uint8_t expected = xor_checksum({frame, kAnswerSpan + 1});
  const auto got = static_cast<uint8_t>(tbuf2_[e + 1]);
  // A received 0x00 stands in the text as 0xFF.
  return got == expected || (got == 0xFF && expected == 0x00);
}

void DriveLink::search_activ_add(const std::function<void(int axis, bool answered)>& told) {
  // Each axis's wait must begin with its order on the line, not behind the
  // page cycle's orders that fill the output buffer when F4 is pressed; and
  // their answers, which a drive that is behind sends well after them, are
  // let in during a wait as long as an axis's before axis 1 is asked.
  bool draining = let_output_drain();  // a line that does not drain holds the scan up once only
  sleep_past(ticks_after(c_.clock.now(), c_.delta_50ms));
  readcom();
  rx_last_axeadd_ = kNoAnswer;
  for (int k = 1; k <= kScanAxes; ++k) {
    if (draining) draining = let_output_drain();
    axes_heard_ = 0;
    send_order(k, 'R', parameter_character(kScanParameter));
    sleep_past(ticks_after(c_.clock.now(), c_.delta_50ms));
    readcom();
    // Answered within its wait, whatever else came in it after its answer.
    told(k, (axes_heard_ >> k & 1) != 0);
  }
}

bool DriveLink::connection_check() {
  const bool answered = c_.axe_add == rx_last_axeadd_;
  rx_last_axeadd_ = kNoAnswer;
  return answered;
}

}  // namespace configurator
