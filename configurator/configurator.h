// 4700U: the main loop with its operating modes and key dispatch. run() is
// start-up, the loop of passes (the drive's answers, at most one key, one
// step of the operating mode) and the exit. The files, the messages and the
// status page are its given parts; tests drive it by keys, passes and the
// line, and watch it through read-only views, the screen and the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/startup_error.h"
#include "configurator/command_line.h"
#include "configurator/drive_link.h"
#include "configurator/line_editor.h"
#include "configurator/link_screen.h"
#include "configurator/modes.h"
#include "configurator/pages.h"
#include "configurator/parts.h"
#include "configurator/send_watch.h"
#include "configurator/serial/ibmcom.h"
#include "configurator/tables.h"
#include "configurator/type_ahead.h"
#include "platform/host.h"

namespace configurator {

class Configurator {
 public:
  static constexpr int kEditBufferSize = 82;  // 80 typed, a leading minus, the NUL
  // Characters the file and value prompts accept.
  static constexpr char kLegal[] =
      " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:\\";

  struct State {
    int16_t mode = kReadingAll;
    int16_t old_mode = kOnline;
    int16_t count = 0;           // step of modes 2, 3 and 4
    int16_t axe_add = 1;         // selected axis 1..15
    int16_t act_paramcount = 0;  // mode 1: 0..15 page reads, 16 background, 17 waiting
    int16_t act_paramnr = 0;
    int16_t back_param = 0;
    int32_t delta_t = 0;         // tick deadline of modes 1 and 3
    int16_t inp_clavier = 0;     // key of this pass, 0 for none
    int32_t delta_50ms = 1;      // the one-tick step
    platform::TextInfo initial_setting;
  };
  // Screen places, row first.
  static constexpr int16_t xy_axe_ident[2] = {2, 2};
  static constexpr int16_t xy_status[2] = {2, 10};
  // While the line is lost, the same device is opened again this often
  // (about once a second), the program sleeping between the tries.
  static constexpr int32_t kReopenTicks = 18;
  // This many answers in a row with a wrong checksum, and none good between
  // them, say on row 24 that the drive's checksum does not match: a drive that
  // computes it otherwise would otherwise show only as "no connect ". Noise
  // spoils one answer in ten at most; half a page cycle of them is no chance.
  static constexpr unsigned kBadChecksumsReported = 8;

  // The line as the loop last saw it.
  struct LineWatch {
    bool lost = false;
    int32_t reopen_at = 0;      // tick of the next try
    unsigned losses = 0;        // lines lost since start-up
    unsigned reopen_tries = 0;
    unsigned reopened = 0;
    std::string shown;          // the text put on row 24 about it, while still shown there
  };

  // `parts` is used for the whole run and must outlive the program; its
  // screen is the host's console.
  Configurator(platform::Host host, Settings settings, Parts& parts);
  Configurator(const Configurator&) = delete;
  Configurator& operator=(const Configurator&) = delete;

  // The whole program; returns its exit status.
  int run();

  // Start-up; false when the program ends without a loop (see exit_status()).
  bool start_up();
  // One pass; false after the pass in which Esc was read. A pass with nothing
  // to do sleeps until a key, a received byte or the next tick deadline.
  bool pass();
  // The exit after Esc: port closed, attribute restored, exit message.
  void finish();

  int exit_status() const { return exit_status_; }
  // For the operator on the restored terminal, after the full screen is left
  // (empty unless the start failed); its reason is outside text.
  const cli::StartupError& farewell() const { return farewell_; }

  // What the program holds, to look at.
  const State& state() const { return state_; }
  const Settings& settings() const { return settings_; }
  const ParamTable& params() const { return parts_.params; }
  const Messages& messages() const { return parts_.messages; }
  const Pages& pages() const { return pages_; }
  const DriveLink& link() const { return link_; }
  const LineWatch& line_watch() const { return line_; }
  // Free places in the port's output buffer.
  int output_room() const { return link_.output_room(); }

  // The key dispatch and the mode step of a pass, to run one at a time.
  void dispatch(int key);
  void mode_step();

 private:
  void dispatch_first_stage(int key);
  void dispatch_second_stage(int key);
  void step_online();
  void step_sending_all();
  // Closes a send of all parameters: the scope settings written as 0, each
  // read back.
  void zero_scope_parameters();
  void step_status_page();
  void step_reading_all();
  void read_file_prompt();
  void write_file_prompt();
  void new_value_prompt(int digit);
  void special_order_prompt();
  void show_axis();
  // The axis scan of F4, shown as the link reports each axis.
  void search_activ_add();
  // The connection indicator, from the answers of the period just ended.
  void connect_noconnect();
  // The line is gone: "no connect " at once, and nothing received before
  // counts for the next check.
  void show_line_lost();
  void show_status(const char* indicator);
  void change_value(int delta);
  bool next_step_queues_an_order() const;
  // True when the next pass would do nothing but wait: for `deadline`, or
  // (nullopt) for a key or a received byte.
  bool nothing_to_do(std::optional<int32_t>& deadline);
  void sleep_if_idle();
  // After readcom: notices a lost line and opens the device again when due.
  void watch_line();
  void show_line_message(const std::string& text);
  void clear_line_message();
  // After readcom: answers dropped for their checksum, told on row 24.
  void watch_checksums();
  // After the mode step: a send of all parameters that the line did not carry
  // whole is reported on row 24 until the next key.
  void settle_send();
  void clear_send_report();
  // Row 24 for the notices above: written in light grey on black, at most 79
  // columns, the cursor and colours left as they were. Returns what is shown.
  std::string put_row24(const std::string& text);
  void clear_row24();
  bool row24_shows(const std::string& text) const;
  bool row24_blank() const;
  void fail_start(const char* message, const std::string& reason);

  platform::Host host_;
  Settings settings_;
  Parts& parts_;
  ParamTable& params_;
  const Messages& messages_;
  State state_;
  TypeAhead keys_;
  IbmCom com_;
  LineEditor editor_;
  Pages pages_;
  DriveLink link_;
  LinkScreen link_screen_;
  LineWatch line_;
  std::string checksum_notice_;  // on row 24 while still shown there
  SendWatch send_watch_;
  std::string send_report_;      // on row 24 until a key
  int exit_status_ = 0;
  cli::StartupError farewell_;
};

}  // namespace configurator
