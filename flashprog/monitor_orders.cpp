// The orders to the drive's flash monitor and the reading of its replies.
#include <cstdlib>

#include "flashprog/errors.h"
#include "flashprog/frames.h"
#include "flashprog/line_input.h"
#include "flashprog/sleep.h"
#include "flashprog/orders.h"
#include "platform/screen_glyphs.h"

namespace flashprog {

namespace {
constexpr const char* kNoResponse = "       no response from TARN !!!\r\n";
constexpr const char* kUserAbort = "       user abort !!!\r\n";
constexpr const char* kIncomplete = "       incomplete reply from TARN !!!\r\n";
// After the STX: two bytes, then the four characters of the block number (or version).
constexpr int kReplyHead = 2, kReplyField = 4, kBlocDigits = 2 * kBlocSize;
}  // namespace

void Orders::send_order(uint8_t orderh, uint8_t orderl) {
  link_.send(order_frame(s_.axe_add, orderh, orderl));
}

void Orders::send_orderdata(uint8_t order, uint16_t add_bloc) {
  link_.send(orderdata_frame(s_.axe_add, order, add_bloc));
}

void Orders::soft_reset() { send_order('C', 'H'); }

bool Orders::wait_first_byte() {
  const int32_t deadline = platform::ticks_after(host_.clock.now(), s_.delta_50ms);
  // A look at the ring and the clock alone: a key typed meanwhile waits.
  while (link_.get_car(1) == 0 && !platform::tick_after(host_.clock.now(), deadline) && !link_.lost())
    sleep_for_line(host_, platform::ticks_after(deadline, 1));
  return link_.byte_waiting();
}

bool Orders::wait_telegram() {
  while (!link_.new_tel() && host_.keyboard.peek() == 0 && !link_.lost()) sleep_until_woken(host_, std::nullopt);
  return link_.new_tel();
}

void Orders::put_reply_char() {
  const char c = static_cast<char>(link_.get_car(0));
  put_glyphs(con_, std::string_view(&c, 1));
}

bool Orders::skip_to_stx() {
  while (link_.byte_waiting())
    if (link_.get_car(0) == STX) return true;
  return false;
}

int Orders::bytes_before_etx() const {
  for (int i = 0, n = link_.unread(); i < n; ++i)
    if (link_.look_at(i) == ETX) return i;
  return -1;
}

errors Orders::read_bloc(bool ask) {
  if (ask) {
    con_.cprintf(" Enter new bloc address (dec. or 0x..) default = %05lX : ", static_cast<unsigned long>(s_.bloc_nr));
    s_.inputbuf = read_line(host_, kInputbufChars);
    area_.rollscreen();
    if (!s_.inputbuf.empty()) {
      s_.bloc_nr = static_cast<uint32_t>(std::strtoul(s_.inputbuf.c_str(), nullptr, 0) & 0xFFFFu);
      con_.cprintf("\n\r");
      area_.rollscreen();
    }
  }
  send_orderdata('R', static_cast<uint16_t>(s_.bloc_nr & 0xFFFFu));
  s_.bloc_nr += 1;
  if (wait_first_byte()) return NOERROR;
  con_.cprintf("%s", kNoResponse);
  return RXERROR;
}

errors Orders::no_telegram() {
  if (link_.lost()) return LINELOST;  // said by the command loop
  con_.cprintf("%s", kUserAbort);    // the key stays for the command loop
  return USERBREAK;
}

errors Orders::print_bloc() {
  if (!wait_telegram()) return no_telegram();
  link_.clear_new_tel();
  if (!skip_to_stx() || bytes_before_etx() < kReplyHead + kReplyField + kBlocDigits) {
    con_.cprintf("%s", kIncomplete);
    return RXERROR;
  }
  link_.get_car(0);
  link_.get_car(0);
  con_.cprintf("Bloc number : ");
  for (int i = 0; i < kReplyField; ++i) put_reply_char();
  con_.cprintf("\n\r");
  area_.rollscreen();
  for (int row = 0; row < 8; ++row) {
    for (int i = 0; i < 16; ++i) {
      con_.cprintf(" ");
      put_reply_char();
      put_reply_char();
    }
    con_.cprintf("\r\n");
    area_.rollscreen();
  }
  return NOERROR;
}

errors Orders::read_version() {
  send_order('V', ' ');
  if (!wait_first_byte()) {
    con_.cprintf("%s", kNoResponse);
    return RXERROR;
  }
  if (!wait_telegram()) return no_telegram();
  link_.clear_new_tel();
  if (!skip_to_stx() || bytes_before_etx() < kReplyHead + kReplyField) {
    con_.cprintf("%s", kIncomplete);
    return RXERROR;
  }
  link_.get_car(0);
  link_.get_car(0);
  con_.cprintf("Monitor version: ");
  for (int i = 0; i < kReplyField; ++i) put_reply_char();
  con_.cprintf("\n\r");
  area_.rollscreen();
  return NOERROR;
}

void Orders::watch_line(int32_t until) {
  while (!platform::tick_after(host_.clock.now(), until) && !link_.lost())
    sleep_for_line(host_, platform::ticks_after(until, 1));
}

errors Orders::monitor_request() {
  con_.cprintf("       monitor request....");
  int32_t deadline = host_.clock.now();
  // A byte 0x06 is also what noise on the line brings now and then. The
  // monitor's ACK comes alone on a quiet line: it is the one byte of its
  // cycle, the cycle before it brought nothing, and nothing follows it for
  // one more step. Bytes that fail this are dropped, the ACK among them.
  bool quiet_before = true;
  errors result = NOERROR;
  while (result == NOERROR) {
    link_.send(kMonitorRequest);
    // Cycle n ends when the clock passes start + n steps: a late cycle does not wait.
    deadline = platform::ticks_after(deadline, s_.delta_50ms);
    watch_line(deadline);
    const bool quiet = !link_.byte_waiting();
    if (!quiet) {
      if (quiet_before && link_.unread() == 1 && link_.get_car(1) == ACK) {
        // No request meanwhile: an answer to it would not be alone.
        deadline = platform::ticks_after(deadline, s_.delta_50ms);
        watch_line(deadline);
        if (link_.unread() == 1 && !link_.lost()) {
          link_.get_car(0);
          con_.cprintf("OK\r\n");
          result = ENDOFFILE;
          continue;
        }
      }
      link_.leer_int_puffer();
    }
    quiet_before = quiet;
    // The key is looked at once a cycle is over, whatever the line brought:
    // a line that never falls silent must not hold the operator.
    if (link_.lost()) {
      result = LINELOST;  // no ACK can come; said by the command loop
      con_.cprintf("\r\n");
    } else if (host_.keyboard.peek() != 0) {
      host_.keyboard.read();
      con_.cprintf("%s", kUserAbort);
      result = USERBREAK;
    }
  }
  area_.rollscreen();
  return result;
}

}  // namespace flashprog
