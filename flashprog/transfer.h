// TARN's "T" and "C" commands: the HEX file named by the operator is read by
// run_hex_transfer; each block is sent to the monitor and acknowledged, or
// read back and compared. Each step returns how it went; what the operator
// sees of the run is shown by TransferScreen.
#pragma once

#include <cstdint>

#include "flashprog/bloc_assembler.h"
#include "flashprog/errors.h"
#include "flashprog/hex_transfer.h"
#include "flashprog/message_area.h"
#include "flashprog/monitor_link.h"
#include "flashprog/orders.h"
#include "flashprog/tarn_state.h"
#include "platform/host.h"

namespace flashprog {

enum class TransferKind { kProgram, kCompare };

class Transfer {
 public:
  // `state` gives the axis and the speed, and keeps the file name and the
  // operator's input; the compare reads blocks with `orders`.
  Transfer(platform::Host& host, MonitorLink& link, MessageArea& area, Orders& orders, TarnState& state)
      : host_(host), con_(host.console), link_(link), area_(area), orders_(orders), s_(state) {}

  // Asks for the file and runs it; NOERROR when every block went (or agreed).
  errors run(TransferKind kind);
  // One block frame and its acknowledgement: NOERROR on ACK, else RXERROR,
  // USERBREAK or LINELOST.
  errors send_bloc(uint16_t bloc_add, const Bloc& mem_bloc);
  // One block read back and judged: NOERROR when a proven reply agrees,
  // DATADIFF when two agree on a difference, else RXERROR, USERBREAK or LINELOST.
  errors compare_bloc(uint16_t bloc_add, const Bloc& mem_bloc);

 private:
  class Run;

  platform::Host& host_;
  platform::Console& con_;
  MonitorLink& link_;
  MessageArea& area_;
  Orders& orders_;
  TarnState& s_;
};

}  // namespace flashprog
