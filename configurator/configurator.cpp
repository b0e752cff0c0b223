/*
 * Runs the interactive program as a loop of passes. A pass takes in what the drive sent, checks
 * the line, handles at most one key, advances the operating mode by one step, presents the screen
 * and sleeps if nothing is due. Keys and mode steps meet in state_: a key sets mode and count, and
 * the mode step of the same pass already acts on them. Row 24 is shared by several notices, so
 * each remembers the text it put there and clears it only while that text still stands.
 */
#include "configurator/configurator.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "configurator/command_line_files.h"
#include "configurator/frames.h"
#include "platform/colours.h"
#include "platform/screen_glyphs.h"

namespace configurator {

namespace key = platform::key;
using namespace platform::colour;

namespace {
// Parameters zeroed and read back at the end of a bulk send (scope settings).
constexpr int kScopeFirst = 44, kScopeLast = 47;
// The status cycle's reads, in order: turns, resolver position, speed, status, alarms.
constexpr int kStatusReads[] = {52, 69, 68, 64, 65};
// One past the "P" order: counts 0 to 4 index kStatusReads, 5 sends "P", and 6 waits. A further
// entry in kStatusReads would need this raised as well.
constexpr int kStatusWaitStep = 6;
// Has to stay above kPageLines, whose step sends the background read, so that at this count
// step_online only waits for delta_t.
constexpr int kPageWaitStep = 17;
}  // namespace

using platform::ticks_after;

// Members are built in the order of their declaration, so keys_, com_ and state_ must stay
// declared before link_, which is given them. The parameters host and settings are moved from at
// the start, so the later initialisers have to use host_ and settings_.
Configurator::Configurator(platform::Host host, Settings settings, Parts& parts)
    : host_(std::move(host)),
      settings_(std::move(settings)),
      parts_(parts),
      params_(parts.params),
      messages_(parts.messages),
      keys_(host_.keyboard),
      com_(host_.open_serial),
      editor_(host_.console, keys_, host_.display),
      pages_(host_.console, keys_, host_.display, params_, messages_),
      link_(LinkContext{com_, settings_.port, host_.clock, host_.waiter, keys_, params_, state_.mode, state_.axe_add,
                        state_.delta_50ms}),
      link_screen_(host_.console, messages_) {
  if (!settings_.device_path.empty()) com_.set_device_path(settings_.port, settings_.device_path);
}

int Configurator::run() {
  // A start that ends early has set the status itself: 0 after a dump, 1 through fail_start.
  // finish() is then skipped.
  if (!start_up()) return exit_status_;
  while (pass()) {
  }
  finish();
  return exit_status_;
}

void Configurator::fail_start(const char* message, const std::string& reason) {
  // puts adds its own line end to the message's; the reason (a device path,
  // the system's words) is printed safely after them.
  farewell_ = {std::string(message) + "\n", reason};
  exit_status_ = 1;
  host_.display.present(host_.console);
}

bool Configurator::start_up() {
  platform::Console& con = host_.console;
  // Taken before any colour is changed, because finish() gives this attribute back to the screen.
  state_.initial_setting = con.gettextinfo();
  params_.start_up();
  state_.delta_50ms = 1;
  if (commandline_files(settings_, parts_.message_file) == 0) {
    exit_status_ = 0;
    return false;
  }

  con.window(1, 1, 80, 25);
  con.textcolor(kYellow);
  con.textbackground(kBlack);
  con.clrscr();
  con.clrscr();
  con.textcolor(kBlack);
  con.textbackground(kLightGrey);
  put_glyphs(con, messages_.msg_tit1);
  con.gotoxy(1, 25);
  put_glyphs(con, messages_.msg_tit25);
  con.clreol();

  pages_.newpage(pages_.act_pg);
  pages_.next_param(0);
  show_axis();
  show_status(messages_.msg_onli);

  // The screen is drawn before the port is touched. Each failure below goes through fail_start,
  // which leaves status 1 and the farewell text for after the full screen is left.
  const int port = settings_.port;
  if (com_.init_port(port, settings_.baudrate, 'n', 8, 1) != 1) {
    fail_start("Error on initializing the baud rate,etc\n",
               com_.device_path(port) + ": speed code " + std::to_string(settings_.baudrate) +
                   " with 8 data bits, no parity and 1 stop bit is refused");
    return false;
  }
  if (com_.init_handl(port) == 0) {
    fail_start("Error on intializing the interrupt handlers\n", com_.last_error());
    return false;
  }
  com_.init_buffer_out(port);
  link_.clear_receive_text();
  return true;
}

// The order matters: readcom runs before the line and checksum checks so that they judge the
// newest state, and the key comes before mode_step so that a change of mode takes effect in the
// same pass. The screen is presented before the Esc test, so the last pass is shown too.
bool Configurator::pass() {
  link_.note_tick();
  link_.readcom();
  if (std::optional<std::string> echo = link_.take_echo()) link_screen_.echo(*echo);
  watch_line();
  watch_checksums();
  state_.inp_clavier = 0;
  if (keys_.peek() != 0) {
    state_.inp_clavier = static_cast<int16_t>(platform::getkey(keys_));
    // Done before the dispatch, so that a message the key itself puts on row 24 is not wiped with
    // the old report.
    clear_send_report();
    dispatch(state_.inp_clavier);
  }
  mode_step();
  settle_send();
  host_.display.present(host_.console);
  // dispatch can replace inp_clavier: F1 stores what help_display returns, and a kEsc from there
  // ends the loop as well.
  if (state_.inp_clavier == key::kEsc) return false;
  sleep_if_idle();
  return true;
}

void Configurator::finish() {
  platform::Console& con = host_.console;
  com_.reset_port(settings_.port);
  con.gotoxy(1, 24);
  con.textattr(state_.initial_setting.attribute);
  if (host_.display.visible_rows() < platform::Console::kRows) {
    // The key line was never in sight: the scroll below must not bring it there.
    con.gotoxy(1, 25);
    con.clreol();
    con.gotoxy(1, 24);
  }
  con.cprintf("\n");
  put_glyphs(con, messages_.msg_exit);
  con.cprintf("\n\r");
  host_.display.present(con);
  exit_status_ = 0;
}

// ---- a lost line ------------------------------------------------------------

void Configurator::watch_line() {
  const int port = settings_.port;
  // Runs in two phases. The pass that notices the loss records it and falls through; every later
  // pass repeats the part below until a try succeeds. With a loss at tick 100 the first try is due
  // at tick 118, so the device is never reopened in the pass that lost it.
  if (!line_.lost) {
    if (!com_.line_lost(port)) return;
    line_.lost = true;
    ++line_.losses;
    line_.reopen_at = ticks_after(host_.clock.now(), kReopenTicks);
    show_line_message(com_.lost_reason(port));
  }
  // Nothing received before the loss may make the indicator say otherwise.
  show_line_lost();
  // What the output buffer held is gone with the line.
  link_.note_line_lost();
  send_watch_.line_lost(link_.bytes_taken());
  if (!platform::due(host_.clock.now(), line_.reopen_at)) return;
  ++line_.reopen_tries;
  if (com_.init_handl(port) == 0) {
    // Counted from now and not from the old deadline, so a long prompt does not lead to a burst of
    // overdue tries.
    line_.reopen_at = ticks_after(host_.clock.now(), kReopenTicks);
    return;
  }
  // As at start-up: nothing old is sent, nothing half received is kept.
  com_.init_buffer_out(port);
  link_.line_opened_again();
  link_.clear_receive_text();
  line_.lost = false;
  ++line_.reopened;
  clear_line_message();
}

// Keeps the text as put_row24 cut it, since that is what clear_line_message must find on the
// screen.
void Configurator::show_line_message(const std::string& text) { line_.shown = put_row24(text); }

void Configurator::clear_line_message() {
  // Only if nothing else has been written over it since.
  if (!line_.shown.empty() && row24_shows(line_.shown)) clear_row24();
  line_.shown.clear();
}

void Configurator::watch_checksums() {
  // With the limit at 8, a run of 7 shows nothing, 8 writes the notice and 9 rewrites it with the
  // new count. Once the run falls below 8 the notice is withdrawn.
  const unsigned run = link_.bad_checksums_in_a_row();
  if (run < kBadChecksumsReported) {
    // A good answer came: the notice goes, unless something else is there now.
    if (!checksum_notice_.empty() && row24_shows(checksum_notice_)) clear_row24();
    checksum_notice_.clear();
    return;
  }
  const std::string text = std::to_string(run) + " answers in a row with a wrong checksum";
  // Ownership is read from the screen itself: if another message has covered the notice, the
  // remembered text no longer matches and the row is left alone.
  const bool own = !checksum_notice_.empty() && row24_shows(checksum_notice_);
  if (own && text == checksum_notice_) return;
  // Never over what something else put on row 24 (scan marks, a file error, a
  // lost line): only on an empty row or over its own earlier count.
  if (!own && !row24_blank()) return;
  checksum_notice_ = put_row24(text);
}

void Configurator::settle_send() {
  // Without a send being watched there is nothing to settle, so this costs nothing in ordinary
  // passes.
  if (!send_watch_.watching()) return;
  // The status page opened during a send only holds it up.
  const bool sending =
      state_.mode == kSendingAll || (state_.mode == kStatusPage && state_.old_mode == kSendingAll);
  if (std::optional<std::string> report = send_watch_.settle(link_.bytes_taken(), sending))
    send_report_ = put_row24(*report);
}

void Configurator::clear_send_report() {
  if (send_report_.empty()) return;
  if (row24_shows(send_report_)) {
    clear_row24();
    // The report may have covered the lost-line message, which is written only once per loss, so
    // it is put back here while the line is still lost.
    if (line_.lost) show_line_message(com_.lost_reason(settings_.port));
  }
  send_report_.clear();
}

std::string Configurator::put_row24(const std::string& text) {
  platform::Console& con = host_.console;
  const platform::TextInfo before = con.gettextinfo();
  // At most 79 columns: the 80th would move the cursor to the key line.
  std::string shown = text.substr(0, platform::Console::kCols - 1);
  con.gotoxy(1, 24);
  con.textattr(attribute(kLightGrey, kBlack));
  put_glyphs(con, shown);
  con.clreol();
  con.textattr(before.attribute);
  con.gotoxy(before.curx, before.cury);
  // The cut text is returned for later comparison. A reason of 100 characters kept whole would
  // never match the 79 columns shown, and its notice would never be cleared.
  return shown;
}

void Configurator::clear_row24() {
  platform::Console& con = host_.console;
  const platform::TextInfo before = con.gettextinfo();
  con.gotoxy(1, 24);
  con.textattr(attribute(kLightGrey, kBlack));
  con.clreol();
  con.textattr(before.attribute);
  con.gotoxy(before.curx, before.cury);
}

bool Configurator::row24_shows(const std::string& text) const {
  // Compares only as many cells as the text has, so an empty text always matches; callers test for
  // that first. The cast keeps bytes above 127 from turning negative where char is signed.
  for (size_t i = 0; i < text.size(); ++i)
    if (host_.console.cell(static_cast<int>(i) + 1, 24).ch != static_cast<uint8_t>(text[i])) return false;
  return true;
}

bool Configurator::row24_blank() const {
  for (int col = 1; col <= platform::Console::kCols; ++col)
    if (host_.console.cell(col, 24).ch != ' ') return false;
  return true;
}

// ---- sleeping ----------------------------------------------------------------

bool Configurator::next_step_queues_an_order() const {
  // Has to mirror the mode steps: online, counts 0 to 16 send a read and 17 waits; on the status
  // page, 0 to 5 send and 6 waits. A step changed there must be changed here too.
  switch (state_.mode) {
    case kOnline:
      return state_.act_paramcount < kPageWaitStep;
    case kStatusPage:
      return state_.count < kStatusWaitStep;
    case kSendingAll:
    case kReadingAll:
      return true;
    default:
      return false;
  }
}

bool Configurator::nothing_to_do(std::optional<int32_t>& deadline) {
  // An empty deadline together with a true result means a wait without a time limit, as when
  // offline.
  deadline.reset();
  switch (state_.mode) {
    case kOffline:
      return true;
    case kOnline:
      // Once delta_t is due the answer is false, because step_online still has to set the count
      // back to 0 and start the next cycle.
      if (state_.act_paramcount < kPageWaitStep || platform::due(host_.clock.now(), state_.delta_t)) return false;
      deadline = state_.delta_t;
      return true;
    case kStatusPage:
      if (state_.count < kStatusWaitStep) return false;
      if (state_.count == kStatusWaitStep) {
        if (platform::due(host_.clock.now(), state_.delta_t)) return false;
        deadline = state_.delta_t;
      }
      return true;
    default:  // the bulk transfers queue one order per pass
      return false;
  }
}

void Configurator::sleep_if_idle() {
  // A key on the keyboard ends the sleep at once; held ones would not.
  if (keys_.holds_keys()) return;
  if (next_step_queues_an_order() && link_.output_room() < kDataOrderLength) {
    // The order would wait in send_com for its retry, past the next tick,
    // while the buffer drains: the line would stand idle. Sleep instead until
    // it fits (the line's taking bytes from the buffer ends the sleep), at
    // most as long as that retry would wait: to that limit in one sleep, as
    // a tick that passes meanwhile has nothing to say to this loop.
    const int32_t limit = ticks_after(host_.clock.now(), state_.delta_50ms);
    // With delta_50ms at 1 and the clock at 100, the limit is 101 and the wait runs to 102, the
    // first tick after the limit. The loop tests again after each wake, since room for a few bytes
    // need not be room for a whole order.
    while (keys_.peek() == 0 && link_.output_room() < kDataOrderLength &&
           !platform::tick_after(host_.clock.now(), limit))
      host_.waiter.wait(ticks_after(limit, 1));
    return;
  }
  // Bytes that came in since this pass's readcom are handled by the next pass at once, not after a
  // sleep.
  if (link_.bytes_waiting()) return;
  std::optional<int32_t> deadline;
  if (!nothing_to_do(deadline)) return;
  // A lost line is tried again when due, whatever else the pass waits for.
  if (line_.lost && (!deadline || platform::tick_after(*deadline, line_.reopen_at))) deadline = line_.reopen_at;
  host_.waiter.wait(deadline);
}

// ---- key dispatch ------------------------------------------------------------

void Configurator::dispatch(int key) {
  // Both stages see every key. The first stops early on the status page, the second does not look
  // at the mode, so axis selection and the motor and reset orders work there too.
  dispatch_first_stage(key);
  dispatch_second_stage(key);
}

void Configurator::dispatch_first_stage(int key) {
  State& s = state_;
  if (s.mode == kStatusPage) {
    if (key == key::kF7) {
      s.mode = s.old_mode;
      pages_.newpage(pages_.act_pg);
      pages_.next_param(0);
    }
    return;
  }
  switch (key) {
    case key::kTab:
    case key::kPgDn:
      pages_.next_param(kPageLines);
      break;
    case key::kShiftTab:
    case key::kPgUp:
      pages_.next_param(-kPageLines);
      break;
    case key::kUp:
      pages_.next_param(-1);
      break;
    case key::kDown:
      pages_.next_param(1);
      break;
    case key::kF2:
      // The same key has two meanings: online it sends the order "ST", offline it starts the send
      // of all parameters. During a bulk transfer it does nothing.
      if (s.mode == kOnline) {
        link_.send_order(s.axe_add, 'S', 'T');
      } else if (s.mode == kOffline) {
        s.mode = kSendingAll;
        s.count = 0;
        // Offline edits and file loads hold parameters in the link; both this send and the full
        // read of F8 release them before they start.
        link_.release_held();
      }
      break;
    case '+':
      change_value(1);
      break;
    case '-':
      change_value(-1);
      break;
    case key::kF3:
      read_file_prompt();
      break;
    case key::kF6:
      if (s.mode == kOffline) write_file_prompt();
      break;
    case key::kF4:
      if (s.mode == kOnline) search_activ_add();
      break;
    case key::kF7:
      parts_.status_page.display_status();
      parts_.status_page.display_status_values();
      s.count = 0;
      // Kept so that the next F7 can return to the mode the page was opened from.
      s.old_mode = s.mode;
      s.mode = kStatusPage;
      break;
    case key::kF8:
      // Only from online does this go offline. From any other mode reaching this point, a running
      // send included, it starts a full read, which ends online.
      if (s.mode == kOnline) {
        s.mode = kOffline;
        show_status(messages_.msg_offli);
      } else {
        s.mode = kReadingAll;
        s.count = 0;
        link_.release_held();
        show_status(messages_.msg_wait);
      }
      break;
    default:
      if (key >= '0' && key <= '9') new_value_prompt(key);
      break;
  }
}

void Configurator::dispatch_second_stage(int key) {
  State& s = state_;
  if (key >= key::kShiftF1 && key <= key::kCtrlF5) {  // axes 1..10, then 11..15
    // Relies on consecutive key codes: kShiftF1 gives 1, the code after it 2, and so on up to 15.
    // The mode steps read axe_add for each order, so a running transfer goes on with the new axis.
    s.axe_add = static_cast<int16_t>(key - (key::kShiftF1 - 1));
    show_axis();
    return;
  }
  switch (key) {
    case key::kF1:
      s.inp_clavier = static_cast<int16_t>(pages_.help_display());
      break;
    case key::kF5:  // motor off
      link_.send_order(s.axe_add, 'T', 'D');
      break;
    case key::kAltF5:  // motor on
      link_.send_order(s.axe_add, 'T', 'E');
      break;
    case key::kAltF6:  // reset software alarms
      link_.send_order(s.axe_add, 'C', 'S');
      break;
    case key::kAltF7:  // reset hardware
      link_.send_order(s.axe_add, 'C', 'H');
      break;
    case key::kAltF10:
      special_order_prompt();
      break;
    default:
      break;
  }
}

void Configurator::change_value(int delta) {
  State& s = state_;
  const int sel = pages_.param_select;
  if (s.mode == kOffline) {
    // The sum is formed as int and cut to 16 bits, so 32767 plus 1 becomes -32768.
    params_.param_value[sel] = static_cast<int16_t>(params_.param_value[sel] + delta);
    link_.hold(sel);
    params_.param_known[sel] = true;
    pages_.display_paramvalue(sel);
  } else if (s.mode == kOnline && sel < kBulkCount) {
    // The drive's read-back answer changes the value shown.
    link_.send_order_data(s.axe_add, 'W', sel, params_.param_value[sel] + delta);
  }
}

void Configurator::show_axis() {
  host_.console.gotoxy(xy_axe_ident[1], xy_axe_ident[0]);
  put_glyphs(host_.console, messages_.msg_axemin);
  // The blank after the number wipes the second digit when the axis goes from 12 to 3.
  host_.console.cprintf("%1d ", state_.axe_add);
}

void Configurator::search_activ_add() {
  link_screen_.scan_heading();
  // Shown before each axis's wait: the heading, then the marks so far.
  host_.display.present(host_.console);
  // The scan runs to its end inside this one key, without passes in between, so the callback has
  // to present the screen itself for the marks to appear one by one.
  link_.search_activ_add([this](int, bool answered) {
    link_screen_.scan_mark(answered);
    host_.display.present(host_.console);
  });
}

void Configurator::connect_noconnect() { link_screen_.connection(link_.connection_check()); }

void Configurator::show_line_lost() {
  // Forgetting comes first: connection_check then finds no answers and the indicator cannot show a
  // connection from before the loss.
  link_.forget_answers();
  connect_noconnect();
}

void Configurator::show_status(const char* indicator) {
  // The pair is stored row first while gotoxy takes the column first: {2, 10} is column 10 of row
  // 2.
  host_.console.gotoxy(xy_status[1], xy_status[0]);
  put_glyphs(host_.console, indicator);
}

// ---- prompts -----------------------------------------------------------------

void Configurator::read_file_prompt() {
  platform::Console& con = host_.console;
  con.gotoxy(1, 23);
  put_glyphs(con, messages_.msg_filnar);
  // Esc makes editstring return 0, and the file is then not read at all.
  if (editor_.editstring(parts_.file_name, kLegal, 80) && parts_.config_file.read_config() != 0) {
    if (state_.mode == kOffline) {
      link_.hold_all();
      pages_.newpage(pages_.act_pg);
      pages_.next_param(0);
    } else {
      // Loaded while online: sent to the drive at once, then read back.
      state_.mode = kSendingAll;
      // The send must begin at 0: that sends the set from its first parameter, and only at 0 does
      // step_sending_all start the send watch.
      state_.count = 0;
    }
  }
  con.gotoxy(1, 23);
  con.clreol();
}

void Configurator::write_file_prompt() {
  platform::Console& con = host_.console;
  con.gotoxy(1, 23);
  put_glyphs(con, messages_.msg_filnaw);
  // Adapts the line editor to the plain pointer of EditString. The span claims kTextBufferSize
  // bytes whatever is passed, so write_config may hand over only buffers of that size, as file_tit
  // is.
  const EditString title_prompt = [this](char* s, const char* legal, int maxlength) {
    return editor_.editstring(std::span<char>(s, kTextBufferSize), legal, maxlength);
  };
  if (editor_.editstring(parts_.file_name, kLegal, 80) && parts_.config_file.write_config(title_prompt) != 0) {
    pages_.newpage(pages_.act_pg);
    pages_.next_param(0);
  }
  con.gotoxy(1, 23);
  con.clreol();
}

void Configurator::new_value_prompt(int digit) {
  platform::Console& con = host_.console;
  State& s = state_;
  char* inp_line = parts_.inp_line;
  con.gotoxy(1, 23);
  // The digit that opened the prompt becomes the first character of the text to edit, so typing 1,
  // 2, 3 gives "123".
  inp_line[0] = static_cast<char>(digit);
  inp_line[1] = '\0';
  put_glyphs(con, messages_.msg_typenewval);
  if (editor_.editstring(parts_.inp_line, kLegal, 80)) {
    // Base 0 accepts "0x1F" as 31 and reads "010" as 8. Only the low 16 bits count: 65535 becomes
    // -1 and 70000 becomes 4464. Text that does not begin with a number gives 0.
    const int16_t number = static_cast<int16_t>(std::strtol(inp_line, nullptr, 0) & 0xFFFF);
    const int sel = pages_.param_select;
    // Offline the value goes into the table; online it is only sent. In the bulk modes the typed
    // value is dropped.
    if (s.mode == kOffline) {
      params_.param_value[sel] = number;
      link_.hold(sel);
      params_.param_known[sel] = true;
      pages_.display_paramvalue(sel);
    } else if (s.mode == kOnline) {
      link_.send_order_data(s.axe_add, 'W', sel, number);
    }
  }
  con.gotoxy(1, 23);
  con.clreol();
}

void Configurator::special_order_prompt() {
  platform::Console& con = host_.console;
  con.gotoxy(1, 23);
  // inp_line is shared with the value prompt and the file reader, so their leftover text has to go
  // before editing starts.
  parts_.inp_line[0] = '\0';
  put_glyphs(con, messages_.msg_sendsorder);
  if (editor_.editstring(parts_.inp_line, "", 20)) link_.send_special_order(parts_.inp_line);
  con.cprintf("\r");
  con.clreol();
  con.gotoxy(1, 23);
  con.clreol();
}

// ---- mode steps --------------------------------------------------------------

void Configurator::mode_step() {
  // Offline has no step: the table then changes only through keys and files.
  switch (state_.mode) {
    case kOnline:
      step_online();
      break;
    case kSendingAll:
      step_sending_all();
      break;
    case kStatusPage:
      step_status_page();
      break;
    case kReadingAll:
      step_reading_all();
      break;
    default:
      break;
  }
}

void Configurator::step_online() {
  State& s = state_;
  const int sel = pages_.param_select;
  // Looks at two parameters per pass: the selected one and the one last asked for by a page read.
  // act_paramnr is moved on only below, so an answer that has come in meanwhile is shown first.
  if (params_.param_value[sel] != params_.param_oldvalue[sel]) pages_.display_paramvalue(sel);
  if (params_.param_value[s.act_paramnr] != params_.param_oldvalue[s.act_paramnr])
    pages_.display_paramvalue(s.act_paramnr);

  if (s.act_paramcount < kPageLines) {
    // With 16 lines to a page, page 2 and count 3 ask for parameter 35.
    s.act_paramnr = static_cast<int16_t>(pages_.act_pg * kPageLines + s.act_paramcount);
    link_.send_order_data(s.axe_add, 'R', s.act_paramnr, 0);
    ++s.act_paramcount;
  } else if (s.act_paramcount == kPageLines) {
    s.act_paramcount = kPageWaitStep;
    s.delta_t = ticks_after(host_.clock.now(), s.delta_50ms);
    // One further parameter is read per page cycle, wrapping after kBulkCount - 1, so values
    // outside the visible page are refreshed as well, only more slowly. The increment comes first,
    // so the round begins with parameter 1.
    s.back_param = static_cast<int16_t>((s.back_param + 1) % kBulkCount);
    link_.send_order_data(s.axe_add, 'R', s.back_param, 0);
    connect_noconnect();
  } else if (platform::due(host_.clock.now(), s.delta_t)) {
    // Nothing is sent in this pass; the next one begins the page again with its first read.
    s.act_paramcount = 0;
  }
}

void Configurator::step_sending_all() {
  State& s = state_;
  if (s.count < kBulkCount) {
    if (s.count == 0) {
      show_status(messages_.msg_wait);
      send_watch_.start();
    }
    link_.send_order_data(s.axe_add, 'W', s.count, params_.param_value[s.count]);
    // Noted directly after queuing, because last_data_order_end speaks of the latest data order
    // only and the next one would replace it.
    send_watch_.handed(s.count, link_.last_data_order_end());
    ++s.count;
  }
  // Not an else: the pass that queues the last parameter also closes the send and turns to reading
  // everything back, which in turn ends online.
  if (s.count >= kBulkCount) {
    zero_scope_parameters();
    s.mode = kReadingAll;
    s.count = 0;
  }
}

void Configurator::zero_scope_parameters() {
  // Unlike the bulk writes before them, each is read back at once, as a
  // single write online is.
  for (int p = kScopeFirst; p <= kScopeLast; ++p) {
    // The table is zeroed along with the drive, so values for 44 to 47 loaded from a file do not
    // survive a send.
    params_.param_value[p] = 0;
    params_.param_known[p] = true;  // what the drive is given
    link_.send_order_data(state_.axe_add, 'W', p, 0);
    // These orders are numbered on from the bulk ones: 44 becomes kBulkCount and 47 becomes
    // kBulkCount + 3.
    send_watch_.handed(kBulkCount + p - kScopeFirst, link_.last_data_order_end());
    link_.send_order(state_.axe_add, 'R', parameter_character(p));
  }
}

void Configurator::step_status_page() {
  State& s = state_;
  parts_.status_page.display_status_values();
  // One read per pass: count 2, for example, asks for parameter 68. The values are redrawn above
  // in every pass, whatever the count.
  if (s.count < static_cast<int>(std::size(kStatusReads))) {
    const int param = kStatusReads[s.count];
    ++s.count;
    link_.send_order_data(s.axe_add, 'R', param, 0);
  } else if (s.count == static_cast<int>(std::size(kStatusReads))) {
    // Set directly to the waiting step; the next cycle of reads starts once delta_t, one tick
    // ahead, is due.
    s.count = kStatusWaitStep;
    link_.send_order_data(s.axe_add, 'P', 0, 0);
    s.delta_t = ticks_after(host_.clock.now(), s.delta_50ms);
    connect_noconnect();
  } else if (s.count == kStatusWaitStep && platform::due(host_.clock.now(), s.delta_t)) {
    s.count = 0;
  }
}

void Configurator::step_reading_all() {
  State& s = state_;
  if (s.count < kBulkCount) {
    link_.send_order_data(s.axe_add, 'R', s.count, 0);
    ++s.count;
  }
  // The mode changes in the pass that queues the last read, so the final answers may still come in
  // after the program is online; readcom takes them in there like any others.
  if (s.count >= kBulkCount) {
    s.mode = kOnline;
    pages_.newpage(pages_.act_pg);
    pages_.next_param(0);
    show_status(messages_.msg_onli);
  }
}

}  // namespace configurator
