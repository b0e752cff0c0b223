#include "drivesim/application.h"

#include <algorithm>
#include <cmath>

#include "drivesim/frame.h"

namespace drivesim {

namespace {

// The parameter number a parameter character names; characters below '0'
// name none.
std::optional<int> parameter_of(char c) {
  int n = static_cast<uint8_t>(c) - 0x30;
  if (n < 0 || n >= kParamCount) return std::nullopt;
  return n;
}

int16_t saturated(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767)); }

}  // namespace

bool is_live_register(int n) { return n == reg::kRevolutions || (n >= reg::kStatus && n <= reg::kResolver); }

MotorSettings motor_settings(const ParamTable& p) {
  MotorSettings s;
  s.command_rpm = p[reg::kDigitalCommand];
  s.slope_rpm_per_ms = p[reg::kCommandSlope];
  s.p_gain = p[reg::kSpeedP];
  s.i_gain = p[reg::kSpeedI];
  s.peak_current = p[reg::kMaxMotorCurrent];
  s.nominal_current = p[reg::kNominalMotorCurrent];
  s.i2t_ms = p[reg::kI2tMotor];
  s.max_speed_rpm = p[reg::kMaxSpeed];
  return s;
}

ParamTable default_parameters(int axis) {
  ParamTable p{};
  p[0] = 3;       // pole pairs
  p[3] = 1000;    // maximal motor current
  p[4] = 500;     // nominal motor current
  p[5] = 300;     // I2t motor: ms at the peak current
  p[6] = 120;     // P gain current loop
  p[7] = 40;      // I gain current loop
  p[9] = 10;      // phase advance
  p[12] = 1024;   // sine/cosine adjust factor
  p[17] = 1024;   // encoder resolution
  p[18] = 1;      // encoder zero pulse width
  // Speed loop gains for a slightly underdamped step: 0 -> 1000 rpm
  // overshoots by some 7 % and settles within a third of a second.
  p[20] = 200;    // P gain speed loop
  p[21] = 300;    // I gain speed loop
  p[23] = 3000;   // maximal speed
  p[27] = 1;      // digital command
  p[29] = 100;    // command slope, rpm per ms
  p[33] = 1;      // alarm latch
  p[34] = 2;      // encoder dead window
  p[35] = 100;    // motor brake delay
  p[50] = 1000;   // digital command: speed set point
  p[64] = 1 << status_bit::kV6Ok;
  p[66] = 25;     // heatsink, degrees Celsius
  p[71] = static_cast<int16_t>(axis);
  p[72] = 0x0501;  // monitor version
  p[73] = 0x0472;  // firmware version
  p[74] = 0x0203;  // FPGA version
  p[82] = 50;      // fan switch-on temperature
  p[83] = 16000;   // PWM frequency
  p[84] = 20;      // commutation dead time
  p[86] = 1500;    // maximal drive current
  p[87] = 750;     // nominal drive current
  p[88] = 200;     // maximal drive I2t
  p[89] = 1;       // power modules
  p[90] = 400;     // line voltage
  p[92] = 0x0300;  // hardware version
  p[93] = 1198;    // delivery date
  p[95] = static_cast<int16_t>(4700 + axis);  // serial number
  return p;
}

Application::Application(int axis, int64_t now_us) : axis_(axis), motor_(now_us) {
  params_ = default_parameters(axis);
  eeprom_ = params_;
  publish_live_registers();
}

std::optional<std::string> Application::order(std::string_view o, bool answer, int64_t now_us) {
  advance(now_us);
  auto read = [&](char pc) -> std::optional<std::string> {
    auto n = parameter_of(pc);
    if (!n || !answer) return std::nullopt;
    std::string body{address_char(axis_), 'R', pc};
    body += hex4(static_cast<uint16_t>(params_[*n]));
    return build_frame(body);
  };
  if (o.size() == 2) {
    if (o[0] == 'R') return read(o[1]);
    if (o == "ST") {
      eeprom_ = params_;
      ++eeprom_writes_;
    } else if (o == "TE") {
      enable(now_us);
    } else if (o == "TD") {
      motor_.power_off();
    } else if (o == "CS") {
      alarms_ &= static_cast<uint16_t>(~kSoftwareAlarms);
    } else if (o == "CH") {
      reset(now_us);
    }
  } else if (o.size() == 6) {
    auto value = parse_hex(o.substr(2, 4));
    if (!value) return std::nullopt;
    if (o[0] == 'R') return read(o[1]);
    if (o[0] == 'W') {
      auto n = parameter_of(o[1]);
      if (n && !is_live_register(*n)) params_[*n] = static_cast<int16_t>(*value);
    }
    // 'P', the status cycle's closing order, is taken without an answer.
  }
  publish_live_registers();
  return std::nullopt;
}

void Application::enable(int64_t now_us) {
  advance(now_us);
  // A drive with a pending alarm refuses to switch the power stage on.
  if (alarms_ == 0) motor_.power_on();
}

void Application::advance(int64_t now_us) {
  // The model has switched the power stage off for what it raised.
  alarms_ |= motor_.advance(now_us, motor_settings(params_));
  publish_live_registers();
}

void Application::publish_live_registers() {
  uint16_t status = inputs_ & status_bit::kInputMask;
  if (motor_.powered()) status |= 1u << status_bit::kEnable;
  if (motor_.current_limited()) status |= 1u << status_bit::kCurrentLimit;
  // Faults the status register shows beside the alarm register.
  status |= alarms_ & ((1u << 0) | (1u << 1) | (1u << 8));
  params_[reg::kRevolutions] = static_cast<int16_t>(motor_.revolutions());
  params_[reg::kStatus] = static_cast<int16_t>(status);
  params_[reg::kAlarm] = static_cast<int16_t>(alarms_);
  params_[reg::kHeatsink] = saturated(motor_.heatsink_c());
  params_[reg::kCurrent] = saturated(motor_.current());
  params_[reg::kSpeed] = saturated(motor_.speed_rpm());
  params_[reg::kResolver] = static_cast<int16_t>(motor_.resolver());
}

void Application::reset(int64_t now_us) {
  advance(now_us);
  motor_.power_off();
  alarms_ = 0;
  motor_.set_revolutions(0);
  for (int n = 0; n < kParamCount; ++n)
    if (!is_live_register(n)) params_[n] = eeprom_[n];
  publish_live_registers();
}

void Application::raise_alarms(uint16_t bits, int64_t now_us) {
  advance(now_us);
  alarms_ |= bits;
  if (alarms_) motor_.power_off();
  publish_live_registers();
}

void Application::set_param(int n, int16_t value, int64_t now_us) {
  advance(now_us);
  const auto u = static_cast<uint16_t>(value);
  switch (n) {
    case reg::kRevolutions:
      motor_.set_revolutions(u);
      break;
    case reg::kResolver:
      motor_.set_resolver(u);
      break;
    case reg::kSpeed:
      motor_.set_speed(value);
      break;
    case reg::kHeatsink:
      motor_.set_heatsink(value);
      break;
    case reg::kCurrent:
      motor_.set_current(value);
      break;
    case reg::kStatus:
      inputs_ = u & status_bit::kInputMask;
      if ((u >> status_bit::kEnable) & 1)
        motor_.power_on();
      else
        motor_.power_off();
      break;
    case reg::kAlarm:
      alarms_ = u;
      if (alarms_) motor_.power_off();
      break;
    default:
      params_.at(n) = value;
  }
  publish_live_registers();
}

void Application::load_eeprom(const ParamTable& values) {
  eeprom_ = values;
  for (int n = 0; n < kParamCount; ++n)
    if (!is_live_register(n)) params_[n] = values[n];
  publish_live_registers();
}

}  // namespace drivesim
