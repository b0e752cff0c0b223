#include "flashprog/tarn.h"

#include <algorithm>

#include "flashprog/sleep.h"
#include "platform/colours.h"
#include "platform/key_codes.h"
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

Tarn::Tarn(platform::Host& host, ProgramArgs args)
    : host_(host), con_(host.console), args_(std::move(args)), link_(host) {}

std::string Tarn::device_path() const {
  if (args_.device) return *args_.device;
  return s_.PORT == PORT2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

bool Tarn::start() {
  start_attribute_ = con_.gettextinfo().attribute;
  s_.delta_50ms = 1;
  TailSettings tail;
  commandline(args_.tail, tail);
  s_.PORT = tail.PORT;
  s_.baudrate = tail.baudrate;
  s_.filename = tail.filename;
  s_.inputbuf = tail.inputbuf;
  fit_to_screen();
  if (!inicom()) return false;
  link_.clear_new_tel();
  init_screen();
  show_port();
  con_.gotoxy(1, 8);
  prompt();
  return true;
}

int Tarn::run() {
  if (!start()) return 1;
  while (loop_turn()) {
  }
  return 0;
}

bool Tarn::inicom() {
  std::string error = link_.inicom(device_path(), s_.baudrate);
  loss_reported_ = false;
  rollscreen();
  if (error.empty()) {
    con_.put_stdout("Port successfully initialized !\n\r");
    rollscreen();
  } else {
    failure_ = error;
    say("Port not initialized: " + error);
  }
  con_.put_stdout("\n\r");
  return error.empty();
}

bool Tarn::line_ready() {
  if (link_.usable()) return true;
  report_loss();
  // The same device again: an adapter plugged back in, a drive that is back.
  if (inicom()) return true;
  rollscreen();
  con_.cprintf("        > Command not run: the line is not open.\n\r");
  rollscreen();
  return false;
}

void Tarn::report_loss() {
  if (!link_.lost() || loss_reported_) return;
  loss_reported_ = true;
  std::string reason = link_.lost_reason();
  const std::string path = device_path();
  if (reason.rfind(path, 0) != 0) reason = path + ": " + reason;
  rollscreen();
  say("        > Line lost: " + reason);
}

void Tarn::say(std::string_view text) {
  constexpr int kLastCol = platform::Console::kCols - 1;  // the cursor never wraps by itself
  constexpr std::string_view kIndent = "          ";
  for (;;) {
    const int room = kLastCol - con_.wherex() + 1;
    size_t n = std::min(text.size(), static_cast<size_t>(std::max(room, 0)));
    if (n < text.size()) {
      size_t blank = text.rfind(' ', n);
      if (blank != std::string_view::npos && blank > 0) n = blank;
    }
    put_glyphs(con_, text.substr(0, n));
    text.remove_prefix(n);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    con_.cprintf("\n\r");
    rollscreen();
    if (text.empty()) return;
    con_.cputs(kIndent);
  }
}

void Tarn::prompt() {
  con_.gotoxy(1, con_.wherey());
  con_.textattr(attribute(kLightGrey, kBlack));
  con_.cprintf("TARN> ");
  con_.textattr(attribute(kWhite, kBlack));
  con_.clreol();
}

bool Tarn::loop_turn() {
  s_.compare_mode = 0;
  s_.no_question = 0;
  if (host_.keyboard.peek() == 0) {
    sleep_until_woken(host_, std::nullopt);
    return true;
  }
  uint8_t command = upper(static_cast<uint8_t>(host_.keyboard.read() & 0xFF));
  if (command == kEnter) {
    command = s_.last_command;
    s_.no_question = 1;
  }
  s_.command = command;
  if (command != 0 && command != ' ') con_.cprintf("%c : ", command);
  con_.textattr(attribute(kLightGrey, kBlack));
  con_.clreol();
  rollscreen();
  link_.leer_int_puffer();

  if (command == 'Q') {
    prog_exit();
    host_.display.present(con_);
    return false;
  }
  if (!uses_line(command) || line_ready()) dispatch(command);
  report_loss();

  s_.last_command = command;
  s_.error_flag = NOERROR;
  rollscreen();
  prompt();
  return true;
}

void Tarn::dispatch(uint8_t command) {
  switch (command) {
    case kCtrlA: change_axis(); break;
    case kCtrlP: change_baud(); break;
    case 'B': send_order('B', ' '); break;
    case 'C':
      s_.compare_mode = 1;
      transfer();
      break;
    case 'D': send_order('D', ' '); break;
    case 'E': send_order('E', ' '); break;
    case 'H': help(); break;
    case 'I': soft_reset(); break;
    case 'M':
      soft_reset();
      monitor_request();
      break;
    case 'O': send_order('O', ' '); break;
    case 'P': change_port(); break;
    case 'R':
      read_bloc();
      if (s_.error_flag == NOERROR) print_bloc();
      break;
    case 'T': transfer(); break;
    case 'V': read_version(); break;
    case 'W': send_order('W', ' '); break;
    default:
      rollscreen();
      con_.cprintf("        > Invalid command!\n\r");
      break;
  }
}

void Tarn::change_port() {
  s_.PORT = s_.PORT == PORT1 ? PORT2 : PORT1;
  inicom();
  show_port();
}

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
  s_.axe_add = static_cast<int16_t>((s_.axe_add + 1) % 16);
  show_port();
}

void Tarn::prog_exit() {
  link_.close();  // the receive path stops: the line is given back
  rollscreen();
  con_.cprintf("           > Exit TARN.");
}

// The screen ends on the last row the terminal shows (one row short on an
// 80 x 24 terminal), so that the message area and the scrolling of the whole
// screen stop there and nothing written is out of sight. A shrink takes the
// area up by a row when its last row holds text or the cursor.
void Tarn::fit_to_screen() {
  const int bottom = std::clamp(host_.display.visible_rows(), platform::Console::kRows - 1, platform::Console::kRows);
  const int old_bottom = con_.gettextinfo().winbottom;
  if (bottom == old_bottom) return;
  int x = con_.wherex(), y = con_.wherey();
  if (bottom < old_bottom && (y > bottom || con_.row_text(old_bottom) != std::string(platform::Console::kCols, ' '))) {
    con_.gotoxy(1, 8);
    con_.delline();
    y = std::max(y - 1, 8);
  }
  con_.window(1, 1, platform::Console::kCols, bottom);
  con_.gotoxy(x, std::min(y, bottom));
}

void Tarn::rollscreen() {
  fit_to_screen();
  int y = con_.wherey();
  if (y < con_.gettextinfo().winbottom - 1) return;
  int x = con_.wherex();
  con_.gotoxy(1, 8);
  con_.delline();
  con_.gotoxy(x, y - 1);
}

}  // namespace flashprog
