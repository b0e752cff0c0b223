// TARN, the flash programmer: the console and its command loop (banner,
// prompt, help, the port, axis and speed switching), which runs the orders
// to the drive's flash monitor (Orders) and the HEX file transfer and
// compare (Transfer). The whole program is this object, given a Host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flashprog/command_tail.h"
#include "flashprog/frames.h"
#include "flashprog/message_area.h"
#include "flashprog/monitor_link.h"
#include "flashprog/orders.h"
#include "flashprog/tarn_state.h"
#include "flashprog/transfer.h"
#include "platform/host.h"

namespace flashprog {

class Tarn {
 public:
  // `args`: our options already taken out; `device`, if set, is opened in
  // place of COM1 and COM2 (/dev/ttyS0 and /dev/ttyS1).
  Tarn(platform::Host& host, ProgramArgs args);

  // Start-up up to the first prompt. False when the line cannot be opened;
  // failure() then says which and why.
  bool start();
  // One turn of the command loop (sleeps when no key waits). False once "Q"
  // has ended the program.
  bool loop_turn();
  // start() and the loop; the exit status.
  int run();

  const std::string& failure() const { return failure_; }
  const TarnState& state() const { return s_; }
  MonitorLink& link() { return link_; }
  // The parts the commands run on.
  Orders& orders() { return orders_; }
  Transfer& transfer() { return transfer_; }
  MessageArea& message_area() { return area_; }
  // The line that COM1 or COM2 stands for now.
  std::string device_path() const;
  // The COM port's number: 1 or 2, or on Windows any other that /COMn named.
  int port_number() const;

  // The banner with its live fields, and the help rows.
  void init_screen();
  void show_port();
  void help();

 private:
  bool inicom();
  // Before a command that uses the line: a line that went away (or never
  // opened) is reported and opened again. False when it still cannot be.
  bool line_ready();
  // Says once per loss that the line went away, with the device and the reason.
  void report_loss();
  void prompt();
  // `repeated`: Enter gave the last command again, without its questions.
  void dispatch(uint8_t command, bool repeated);
  void change_port();
  void change_baud();
  void change_axis();
  void prog_exit();

  platform::Host& host_;
  platform::Console& con_;
  ProgramArgs args_;
  TarnState s_;
  MonitorLink link_;
  MessageArea area_;
  Orders orders_;
  Transfer transfer_;
  uint8_t start_attribute_ = 0x07;
  std::string failure_;
  bool loss_reported_ = false;
  int other_com_ = 0;  // Windows: a /COMn past COM2, until P changes the port
};

}  // namespace flashprog
