/*
 * Runs the operator's console: a start-up that opens the line and draws the banner, then a loop
 * that turns each key into one command. A key is read, upper-cased and echoed, old input on the
 * line is dropped, and dispatch hands the work to the orders or the transfer, which share the
 * link, the message area and the settings in s_. Commands that send to the drive first pass
 * line_ready, which reopens an unusable line. start() must succeed before loop_turn() is called.
 */
#include "flashprog/tarn.h"

#include <algorithm>

#include "flashprog/sleep.h"
#include "platform/colours.h"
#include "platform/key_codes.h"
#include "platform/native.h"
#include "platform/screen_glyphs.h"

namespace flashprog {

namespace {
using namespace platform::colour;
using platform::key::kCtrlA, platform::key::kCtrlP, platform::key::kEnter;

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The commands that send to the drive.
bool uses_line(uint8_t command) {
  switch (command) {
    case 'B': case 'C': case 'D': case 'E': case 'I': case 'M': case 'O': case 'R': case 'T': case 'V': case 'W':
      return true;
    default:
      return false;
  }
}
}  // namespace

// orders_ and transfer_ are handed link_, area_ and s_, so the header must keep declaring those
// first: members are built in declaration order.
Tarn::Tarn(platform::Host& host, ProgramArgs args)
    : host_(host),
      con_(host.console),
      args_(std::move(args)),
      link_(host),
      area_(host.console, host.display),
      orders_(host, link_, area_, s_),
      transfer_(host, link_, area_, orders_, s_) {}

std::string Tarn::device_path() const {
  if (args_.device) return *args_.device;
  return platform::com_port_device(port_number());
}

int Tarn::port_number() const {
  if (other_com_) return other_com_;
  return s_.PORT == PORT2 ? 2 : 1;
}

bool Tarn::start() {
  start_attribute_ = con_.gettextinfo().attribute;
  // In clock ticks: the wait for a reply's first byte and each cycle of the monitor request are
  // measured with it.
  s_.delta_50ms = 1;
  TailSettings tail;
  commandline(args_.tail, tail);
  s_.PORT = tail.PORT;
  s_.baudrate = tail.baudrate;
  s_.filename = tail.filename;
  s_.inputbuf = tail.inputbuf;
  // Windows names its ports COMn for any n: /COM12 opens COM12.
  if (platform::kWindows && tail.com > 2) other_com_ = tail.com;
  area_.fit_to_screen();
  if (!inicom()) return false;
  link_.clear_new_tel();
  init_screen();
  show_port();
  con_.gotoxy(1, 1);  // the area's first row
  prompt();
  return true;
}

int Tarn::run() {
  if (!start()) return 1;
  while (loop_turn()) {
  }
  return 0;
}

// The link lets the old line go before it opens the new one, so a failure leaves no line open.
// Clearing loss_reported_ lets the next loss be told.
bool Tarn::inicom() {
  std::string error = link_.inicom(device_path(), s_.baudrate);
  loss_reported_ = false;
  area_.rollscreen();
  if (error.empty()) {
    con_.put_stdout("Port successfully initialized !\n\r");
    area_.rollscreen();
  } else {
    failure_ = error;
    area_.say("Port not initialized: " + error);
  }
  con_.put_stdout("\n\r");
  return error.empty();
}

bool Tarn::line_ready() {
  if (link_.usable()) return true;
  // Must come before inicom, which drops the port and with it the reason for the loss. A line that
  // never opened is not lost, so nothing is said for it here.
  report_loss();
  // The same device again: an adapter plugged back in, a drive that is back.
  if (inicom()) return true;
  area_.rollscreen();
  con_.cprintf("        > Command not run: the line is not open.\n\r");
  area_.rollscreen();
  return false;
}

void Tarn::report_loss() {
  if (!link_.lost() || loss_reported_) return;
  loss_reported_ = true;
  std::string reason = link_.lost_reason();
  const std::string path = device_path();
  // Puts the device in front unless the reason already starts with it: "gone" becomes "/dev/ttyS0:
  // gone".
  if (reason.rfind(path, 0) != 0) reason = path + ": " + reason;
  area_.rollscreen();
  area_.say("        > Line lost: " + reason);
}

void Tarn::prompt() {
  con_.gotoxy(1, con_.wherey());
  con_.textattr(attribute(kLightGrey, kBlack));
  con_.cprintf("TARN> ");
  con_.textattr(attribute(kWhite, kBlack));
  con_.clreol();
}

bool Tarn::loop_turn() {
  bool repeated = false;  // Enter repeats the last command without its questions
  if (host_.keyboard.peek() == 0) {
    sleep_until_woken(host_, std::nullopt);
    return true;
  }
  // A key with a zero low byte gives command 0, which ends as an invalid command; so does Enter
  // before any other command, since last_command starts at 0.
  uint8_t command = upper(static_cast<uint8_t>(host_.keyboard.read() & 0xFF));
  if (command == kEnter) {
    command = s_.last_command;
    repeated = true;
  }
  s_.command = command;
  if (command != 0 && command != ' ') con_.cprintf("%c : ", command);
  con_.textattr(attribute(kLightGrey, kBlack));
  con_.clreol();
  area_.rollscreen();
  // Bytes left from an earlier command would otherwise be read as this one's reply.
  link_.leer_int_puffer();

  if (command == 'Q') {
    prog_exit();
    host_.display.present(con_);
    return false;
  }
  // Commands that do not send, such as H and P, run without a line, so another port can still be
  // chosen.
  if (!uses_line(command) || line_ready()) dispatch(command, repeated);
  report_loss();

  // Kept even when the command could not run, so Enter tries it again.
  s_.last_command = command;
  area_.rollscreen();
  prompt();
  return true;
}

void Tarn::dispatch(uint8_t command, bool repeated) {
  switch (command) {
    case kCtrlA: change_axis(); break;
    case kCtrlP: change_baud(); break;
    case 'B': orders_.send_order('B', ' '); break;
    case 'C': transfer_.run(TransferKind::kCompare); break;
    case 'D': orders_.send_order('D', ' '); break;
    case 'E': orders_.send_order('E', ' '); break;
    case 'H': help(); break;
    case 'I': orders_.soft_reset(); break;
    case 'M':
      orders_.soft_reset();
      orders_.monitor_request();
      break;
    case 'O': orders_.send_order('O', ' '); break;
    case 'P': change_port(); break;
    case 'R':
      // read_bloc has already counted bloc_nr on, so Enter after block 16 reads block 17 without
      // asking.
      if (orders_.read_bloc(!repeated) == NOERROR) orders_.print_bloc();
      break;
    case 'T': transfer_.run(TransferKind::kProgram); break;
    case 'V': orders_.read_version(); break;
    case 'W': orders_.send_order('W', ' '); break;
    default:
      area_.rollscreen();
      con_.cprintf("        > Invalid command!\n\r");
      break;
  }
}

void Tarn::change_port() {
  if (other_com_) {
    other_com_ = 0;  // from the port /COMn named to COM1, then between COM1 and COM2
    s_.PORT = PORT1;
  } else {
    s_.PORT = s_.PORT == PORT1 ? PORT2 : PORT1;
  }
  inicom();
  show_port();
}

// Any other speed is kept, yet the line is still reopened.
void Tarn::change_baud() {
  if (s_.baudrate == 9600) {
    s_.baudrate = 19200;
  } else if (s_.baudrate == 19200) {
    s_.baudrate = 9600;
  }
  inicom();
  show_port();
}

void Tarn::change_axis() {
  // Runs 1 to 15, then 0. Frames take the axis as they are built, so the line stays open.
  s_.axe_add = static_cast<int16_t>((s_.axe_add + 1) % 16);
  show_port();
}

void Tarn::prog_exit() {
  link_.close();  // the receive path stops: the line is given back
  area_.rollscreen();
  con_.cprintf("           > Exit TARN.");
}

}  // namespace flashprog
