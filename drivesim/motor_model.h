// The motor behind a simulated drive and the drive's speed loop, stepped
// every millisecond of the drive's clock, so that a step of the set point
// gives the curve of speed and current a technician tunes the gains by.
//
//   set point  r: the command (rpm), moved towards it by `slope` rpm per
//              ms (0 or less: at once); it follows the speed while the
//              power stage is off, so that motor on starts without a jump
//   speed loop e = r - w (rpm);  i* = P/500 * e + I/100 * sum(e * dt)
//              (current units; dt in seconds); the sum stands still while
//              i* is held at the limit in the direction of e, and never
//              holds more than the limit (anti-windup)
//   limits     |i| <= peak; above `nominal` the current spends an I2t budget
//              of (peak^2 - nominal^2) * i2t_ms / 1000, and while that is
//              spent |i| <= nominal (it comes back below nominal)
//   mechanics  dw/dt = 100 rpm/s per current unit * i - w / 0.5 s, and a
//              dry friction of 500 rpm/s against the motion (it holds a
//              motor at rest against less than 5 current units)
//   position   turns += w / 60 * dt; the resolver counts 65536 per turn and
//              the revolutions counter whole turns, both wrapping at 16 bits
//   overspeed  |w| > max_speed (when above 0): the overspeed alarm and the
//              power stage off; the motor coasts down on its friction
//   heatsink   towards 25 C + 8 C with the power stage on + 40 C * |i|/peak,
//              with a time constant of 60 s
//
// Deterministic given the times it is advanced to; a motor at rest or
// settled at its set point is carried over any stretch of time at once.
#pragma once

#include <cstdint>

namespace drivesim {

// What the motor follows, taken from the drive's parameters at each advance.
struct MotorSettings {
  double command_rpm = 0;    // set point
  double slope_rpm_per_ms = 0;
  double p_gain = 0;
  double i_gain = 0;
  double peak_current = 0;
  double nominal_current = 0;
  double i2t_ms = 0;         // time at the peak current the I2t budget allows
  double max_speed_rpm = 0;  // 0 or less: no overspeed watch
};

class MotorModel {
 public:
  static constexpr int64_t kStepUs = 1000;
  static constexpr uint16_t kOverspeedAlarm = 1u << 6;

  explicit MotorModel(int64_t now_us) : time_us_(now_us) {}

  // Runs the whole steps up to `now_us` with `settings`; returns the alarm
  // bits raised meanwhile. Times never go back; an earlier time does nothing.
  uint16_t advance(int64_t now_us, const MotorSettings& settings);

  void power_on();
  void power_off();
  bool powered() const { return powered_; }

  double speed_rpm() const { return speed_; }
  double current() const { return current_; }
  // True while the current is held at its limit (peak or nominal).
  bool current_limited() const { return limited_; }
  double set_point_rpm() const { return ramp_; }
  uint16_t revolutions() const;
  uint16_t resolver() const;
  double heatsink_c() const { return heatsink_c_; }

  // For the harness: puts the motor into a state.
  void set_speed(double rpm) { speed_ = rpm; }
  void set_current(double current) { current_ = current; }
  void set_heatsink(double c) { heatsink_c_ = c; }
  void set_revolutions(uint16_t turns);
  void set_resolver(uint16_t steps);

 private:
  void step(const MotorSettings& s, uint16_t& alarms);
  bool settled(const MotorSettings& s) const;
  void carry_over(int64_t steps, const MotorSettings& s);
  void turn(double turns);
  double heatsink_goal(const MotorSettings& s) const;

  int64_t time_us_;  // the model's time: the end of its last step
  bool powered_ = false;
  double ramp_ = 0;      // rpm
  double integral_ = 0;  // the speed loop's integral part, current units
  double current_ = 0;
  bool limited_ = false;
  double i2t_ = 0;       // current units^2 * s spent above nominal
  double speed_ = 0;     // rpm
  double last_change_ = 0;  // of the speed in the last step, rpm
  double turns_ = 0;     // 0 <= turns_ < 65536: the counter and the angle
  double heatsink_c_ = 25;
};

}  // namespace drivesim
