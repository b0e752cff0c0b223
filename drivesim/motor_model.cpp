#include "drivesim/motor_model.h"

#include <algorithm>
#include <cmath>

namespace drivesim {

namespace {

constexpr double kStepS = MotorModel::kStepUs / 1e6;
constexpr double kAccelPerCurrent = 100;  // rpm/s per current unit
constexpr double kViscousTimeS = 0.5;
constexpr double kDryFriction = 500;      // rpm/s
constexpr double kAmbientC = 25;
constexpr double kHeatsinkTimeS = 60;
constexpr double kTurnsWrap = 65536;
// Below these the motor counts as settled at its set point.
constexpr double kSettledErrorRpm = 1e-6;
constexpr double kSettledChangeRpm = 1e-9;

double nominal_of(const MotorSettings& s) {
  return std::clamp(s.nominal_current, 0.0, std::max(0.0, s.peak_current));
}

}  // namespace

void MotorModel::power_on() {
  if (powered_) return;
  powered_ = true;
  ramp_ = speed_;
  integral_ = 0;
}

void MotorModel::power_off() {
  powered_ = false;
  current_ = 0;
  limited_ = false;
}

uint16_t MotorModel::advance(int64_t now_us, const MotorSettings& settings) {
  uint16_t alarms = 0;
  if (now_us <= time_us_) return alarms;
  int64_t steps = (now_us - time_us_) / kStepUs;
  time_us_ += steps * kStepUs;
  while (steps > 0) {
    if (settled(settings)) {
      carry_over(steps, settings);
      break;
    }
    step(settings, alarms);
    --steps;
  }
  return alarms;
}

void MotorModel::step(const MotorSettings& s, uint16_t& alarms) {
  const double peak = std::max(0.0, s.peak_current);
  const double nominal = nominal_of(s);
  const double budget = (peak * peak - nominal * nominal) * std::max(0.0, s.i2t_ms) / 1000;
  const double limit = i2t_ >= budget ? nominal : peak;

  if (powered_) {
    const double slope = s.slope_rpm_per_ms * kStepS * 1000;  // rpm per step
    if (slope <= 0)
      ramp_ = s.command_rpm;
    else
      ramp_ += std::clamp(s.command_rpm - ramp_, -slope, slope);
    const double error = ramp_ - speed_;
    const double wanted = s.p_gain / 500 * error + integral_;
    current_ = std::clamp(wanted, -limit, limit);
    limited_ = current_ != wanted;
    const bool pushing_on = limited_ && (wanted > 0) == (error > 0);
    if (!pushing_on) integral_ += s.i_gain / 100 * error * kStepS;
    integral_ = std::clamp(integral_, -limit, limit);
  } else {
    current_ = 0;
    integral_ = 0;
    limited_ = false;
  }
  i2t_ = std::max(0.0, i2t_ + (current_ * current_ - nominal * nominal) * kStepS);

  const double before = speed_;
  double w = speed_ + (kAccelPerCurrent * current_ - speed_ / kViscousTimeS) * kStepS;
  const double friction = kDryFriction * kStepS;
  w = std::abs(w) <= friction ? 0 : w - std::copysign(friction, w);
  speed_ = w;
  last_change_ = speed_ - before;
  if (!powered_) ramp_ = speed_;
  turn((before + speed_) / 2 / 60 * kStepS);

  if (s.max_speed_rpm > 0 && std::abs(speed_) > s.max_speed_rpm) {
    alarms |= kOverspeedAlarm;
    power_off();
  }
  heatsink_c_ += (heatsink_goal(s) - heatsink_c_) * -std::expm1(-kStepS / kHeatsinkTimeS);
}

bool MotorModel::settled(const MotorSettings& s) const {
  if (!powered_) return speed_ == 0;
  return ramp_ == s.command_rpm && !limited_ && std::abs(ramp_ - speed_) < kSettledErrorRpm &&
         std::abs(last_change_) < kSettledChangeRpm && std::abs(current_) <= nominal_of(s);
}

// What `steps` steps of a settled motor come to: it turns on at its speed,
// the I2t budget and the heatsink recover.
void MotorModel::carry_over(int64_t steps, const MotorSettings& s) {
  const double t = static_cast<double>(steps) * kStepS;
  const double nominal = nominal_of(s);
  turn(speed_ / 60 * t);
  i2t_ = std::max(0.0, i2t_ + (current_ * current_ - nominal * nominal) * t);
  const double goal = heatsink_goal(s);
  heatsink_c_ = goal + (heatsink_c_ - goal) * std::exp(-t / kHeatsinkTimeS);
}

void MotorModel::turn(double turns) {
  turns_ = std::fmod(turns_ + turns, kTurnsWrap);
  if (turns_ < 0) turns_ += kTurnsWrap;
  if (turns_ >= kTurnsWrap) turns_ = 0;
}

double MotorModel::heatsink_goal(const MotorSettings& s) const {
  const double load = std::abs(current_) / std::max(1.0, s.peak_current);
  return kAmbientC + (powered_ ? 8 : 0) + 40 * std::min(1.0, load);
}

uint16_t MotorModel::revolutions() const { return static_cast<uint16_t>(static_cast<uint32_t>(turns_) & 0xFFFF); }

uint16_t MotorModel::resolver() const {
  const double angle = turns_ - std::floor(turns_);
  return static_cast<uint16_t>(static_cast<uint32_t>(angle * 65536.0) & 0xFFFF);
}

void MotorModel::set_revolutions(uint16_t turns) { turns_ = turns + (turns_ - std::floor(turns_)); }

void MotorModel::set_resolver(uint16_t steps) { turns_ = std::floor(turns_) + steps / 65536.0; }

}  // namespace drivesim
