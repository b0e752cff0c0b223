// TARN, the flash programmer: a command-letter console that talks to the
// drive's flash monitor. The whole program is this object, given a Host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flashprog/command_tail.h"
#include "flashprog/frames.h"
#include "flashprog/monitor_link.h"
#include "platform/host.h"

namespace flashprog {

struct TarnState {
  int16_t axe_add = 1;
  serialport PORT = PORT1;
  uint32_t baudrate = 9600;
  std::string filename = " ";
  std::string inputbuf;
  int no_question = 0;
  unsigned compare_mode = 0;
  int error_flag = 0;
  int32_t delta_50ms = 0;
  uint32_t bloc_nr = 0;
  uint8_t command = 0;
  uint8_t last_command = 0;
};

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
  // The line that COM1 or COM2 stands for now.
  std::string device_path() const;

  // Banner and message area.
  void init_screen();
  void show_port();
  void help();
  void rollscreen();

  // Monitor orders.
  void send_order(uint8_t orderh, uint8_t orderl);
  void send_orderdata(uint8_t order, uint16_t add_bloc);
  void soft_reset();
  void read_bloc();
  void print_bloc();
  void read_version();
  void monitor_request();

  // HEX file transfer and compare.
  void transfer();
  void send_bloc(uint16_t bloc_add, const Bloc& mem_bloc);
  void compare_bloc(uint16_t bloc_add, const Bloc& mem_bloc);

 private:
  class TransferScreen;

  bool inicom();
  // Ends the screen's window on the last row the terminal shows.
  void fit_to_screen();
  // Before a command that uses the line: a line that went away (or never
  // opened) is reported and opened again. False when it still cannot be.
  bool line_ready();
  // Says once per loss that the line went away, with the device and the reason.
  void report_loss();
  // A message from the cursor on: outside text shows as glyphs, and rows
  // are broken before column 80 and scrolled with rollscreen, so that no
  // length of text can push the banner off the screen. Ends with "\n\r".
  void say(std::string_view text);
  void prompt();
  void dispatch(uint8_t command);
  void change_port();
  void change_baud();
  void change_axis();
  void prog_exit();
  // Looks at the ring until a non-zero byte is there or the clock passes now + delta_50ms.
  bool wait_first_byte();
  // Sleeps until new_tel is 1, a key waits or the line is lost; true for new_tel.
  bool wait_telegram();
  // Takes the next reply byte and shows it as it came, as its glyph.
  void put_reply_char();
  // Takes bytes up to and including an STX; false when the ring runs empty first.
  bool skip_to_stx();
  // Unread bytes in front of the first ETX; -1 when no ETX has arrived.
  int bytes_before_etx() const;

  platform::Host& host_;
  platform::Console& con_;
  ProgramArgs args_;
  TarnState s_;
  MonitorLink link_;
  uint8_t start_attribute_ = 0x07;
  std::string failure_;
  bool loss_reported_ = false;
};

}  // namespace flashprog
