// TARN's orders to the drive's flash monitor and the reading of its replies:
// single orders, the block read and its dump, the version and the monitor
// request. Each reply reading returns how it went; the messages of a reply
// that did not come are shown here, a lost line is told by the console.
#pragma once

#include <cstdint>

#include "flashprog/errors.h"
#include "flashprog/message_area.h"
#include "flashprog/monitor_link.h"
#include "flashprog/tarn_state.h"
#include "platform/host.h"

namespace flashprog {

class Orders {
 public:
  // `state` gives the axis and the pacing step, and keeps the block number
  // and the operator's input.
  Orders(platform::Host& host, MonitorLink& link, MessageArea& area, TarnState& state)
      : host_(host), con_(host.console), link_(link), area_(area), s_(state) {}

  void send_order(uint8_t orderh, uint8_t orderl);
  void send_orderdata(uint8_t order, uint16_t add_bloc);
  void soft_reset();
  // Sends the read order of bloc_nr, asking the operator for it first unless
  // `ask` is false, and counts bloc_nr on. RXERROR when no first byte came.
  errors read_bloc(bool ask);
  // The dump of the block read: NOERROR, RXERROR (incomplete), USERBREAK
  // (the key stays for the command loop) or LINELOST.
  errors print_bloc();
  // As print_bloc, for the version order.
  errors read_version();
  // Repeats the request until the monitor acknowledges it with an ACK that
  // stands alone on the line (ENDOFFILE), a key ends it (USERBREAK) or the
  // line is lost (LINELOST).
  errors monitor_request();

 private:
  // Looks at the ring until a non-zero byte is there or the clock passes now + delta_50ms.
  bool wait_first_byte();
  // Sleeps until the clock passes `until` or the line is lost; keys wait.
  void watch_line(int32_t until);
  // Sleeps until new_tel is 1, a key waits or the line is lost; true for new_tel.
  bool wait_telegram();
  // What a telegram that did not come means: the key's message, or a lost line.
  errors no_telegram();
  // Takes the next reply byte and shows it as it came, as its glyph.
  void put_reply_char();
  // Takes bytes up to and including an STX; false when the ring runs empty first.
  bool skip_to_stx();
  // Unread bytes in front of the first ETX; -1 when no ETX has arrived.
  int bytes_before_etx() const;

  platform::Host& host_;
  platform::Console& con_;
  MonitorLink& link_;
  MessageArea& area_;
  TarnState& s_;
};

}  // namespace flashprog
