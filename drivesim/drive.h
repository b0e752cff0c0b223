// drivesim: a simulated KEP 4700 drive (or several on one line), without
// I/O and without a clock of its own: the caller hands in every received
// byte with its time and takes the bytes that are due to be sent.
//
// What the drive understands (all frames: STX, body, ETX, XOR checksum of
// STX through ETX; the address character is 0x30 + axis; frames with a
// wrong checksum are ignored, except the block frame, which gets NAK):
//
// Application (the configurator's peer), one set of 208 parameters per axis:
//   R p            short read    -> answer  STX a 'R' p h h h h ETX chk
//   R p h h h h    data read     -> the same answer (the value sent is ignored)
//   W p h h h h    write         -> no answer; the live registers 52 and 64..69
//                                   keep the drive's own value
//   P p h h h h    status cycle  -> no answer
//   ST  parameters to the EEPROM;  TE / TD  motor on / off (refused while an
//   alarm is pending);  CS  clears software alarms (bits 4, 6, 13, 15 of 65);
//   CH  hardware reset: motor off, alarms cleared, parameters reloaded from
//   the EEPROM, then the boot window.
//   'a' is the address character of the answering axis, 'p' the parameter
//   character (0x30 + number; characters below '0' name no parameter and get
//   no answer), 'h' upper-case hex digits (either case is read).
//   A special order is just a frame: "1TE" typed is the order TE to axis 1.
//   Address 0 is the broadcast: every axis obeys, none answers.
//
// Boot window (boot_window_us after CH): the drive runs nothing and listens
// for the raw bytes "MR" between frames; they are answered with ACK (0x06)
// and the drive stays in its flash monitor. "MR" at any other time gets no
// answer. Without it the application runs again when the window ends.
//
// Flash monitor (the flash programmer's peer); frames to the axis or to 0:
//   V ' '          -> STX a 'V' "0501" ETX chk
//   R n n n n      block n = flash address / 128 (0..0x1FFF)
//                  -> STX a 'R' n n n n, 256 hex digits (128 bytes, first
//                     byte first), ETX chk;  NAK for a bad number
//   F u u u u, 256 hex digits: block frame, u = flash address / 16 (a
//                  multiple of 8); programs the block with flash semantics
//                  (bits can only be cleared) -> ACK; NAK for a wrong
//                  checksum, bad digits, a bad length or address
//   B ' '          leaves the monitor: the application runs
//   CH             reset, boot window as above
//   D, E, O, W     taken without an answer
//
// Timing: a reply is due `latency_us` after the last byte of its order;
// replies leave in order. Pacing the bytes at the line rate is the
// caller's business (the pseudo-terminal program, the in-process link).
// A drive with a fixed speed (`baud`) on a line set to another speed, or
// to another frame format, reads every byte as garbage and obeys nothing;
// for each byte it sends one byte of garbage back, `latency_us` later (a
// byte of 0x80 or above: never a frame, an ACK or a NAK).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivesim/application.h"
#include "drivesim/faults.h"
#include "drivesim/flash_monitor.h"
#include "drivesim/frame.h"

namespace drivesim {

struct AlarmEvent {
  int axis = 0;        // 0: every simulated axis
  int bit = 0;         // bit of the alarm register, 0..15
  int64_t at_us = 0;   // after the drive's start
};

struct DriveOptions {
  std::vector<int> axes{1};          // 1..15, each one drive on the line
  long baud = 0;                     // 0: follows the speed of the line
  int64_t latency_us = 1000;         // from the end of an order to its reply
  int64_t boot_window_us = 500000;   // after CH: time to ask for the monitor
  bool start_in_monitor = false;
  FaultOptions faults;
  std::vector<AlarmEvent> alarms;    // raised at their time, for demonstrations
};

class Drive {
 public:
  explicit Drive(DriveOptions options, int64_t start_us = 0);
  ~Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // One byte that has arrived completely at `now_us`. Times never go back;
  // an earlier time counts as the latest one seen.
  void receive(uint8_t byte, int64_t now_us);
  // Runs the drive's own timing: motor, boot window, alarms, hang-up.
  void advance(int64_t now_us);
  // The reply bytes due by `now_us`, in order.
  std::string take_output(int64_t now_us);
  // When the next reply is due; nullopt when none is waiting.
  std::optional<int64_t> next_output_due() const;
  // The next moment at which advance() has something to do (a reply, the
  // end of a boot window, an alarm, the line going or coming back).
  std::optional<int64_t> next_deadline() const;

  // The speed and format the line is set to.
  void set_line_speed(long baud, bool frame_8n1 = true);
  long line_speed() const { return line_baud_; }
  bool line_matches() const;

  const std::vector<int>& axes() const { return options_.axes; }
  bool has_axis(int axis) const;

  // Accessors for tests and the harness; an axis that is not simulated
  // throws std::out_of_range.
  int16_t param(int axis, int n) const;
  void set_param(int axis, int n, int16_t value);
  void raise_alarm(int axis, int bit);
  bool motor_enabled(int axis) const;
  bool in_monitor(int axis) const;
  bool in_monitor() const { return in_monitor(options_.axes.front()); }
  bool booting(int axis) const;

  const std::vector<uint8_t>& flash(int axis) const;
  void load_flash(int axis, std::vector<uint8_t> image);
  uint64_t flash_writes(int axis) const;
  const ParamTable& eeprom(int axis) const;
  void load_eeprom(int axis, const ParamTable& values);
  uint64_t eeprom_writes(int axis) const;

  // True while the hang-up fault has taken the line away.
  bool hung_up() const { return hung_up_; }

 private:
  struct Unit;
  Unit& unit(int axis);
  const Unit& unit(int axis) const;
  void clock_to(int64_t now_us);
  void handle_frame(const Frame& frame);
  void handle_monitor_request();
  void send(std::string bytes);
  void queue(int64_t due_us, std::string bytes);

  DriveOptions options_;
  int64_t start_us_;
  int64_t now_us_;
  long line_baud_;
  bool line_8n1_ = true;
  bool hung_up_ = false;
  FaultInjector faults_;
  FrameParser parser_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::vector<AlarmEvent> pending_alarms_;  // in time order
  struct Reply {
    int64_t due_us;
    std::string bytes;
  };
  std::deque<Reply> output_;
};

}  // namespace drivesim
