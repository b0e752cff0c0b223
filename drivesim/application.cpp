#include "drivesim/application.h"

#include <algorithm>
#include <cmath>

#include "drivesim/frame.h"

namespace drivesim {

namespace {

constexpr double kAmbientC = 25;
constexpr double kHeatsinkTimeConstantS = 60;

// The parameter number a parameter character names; characters below '0'
// name none.
std::optional<int> parameter_of(char c) {
  int n = static_cast<uint8_t>(c) - 0x30;
  if (n < 0 || n >= kParamCount) return std::nullopt;
  return n;
}

}  // namespace

bool is_live_register(int n) { return n == reg::kRevolutions || (n >= reg::kStatus && n <= reg::kResolver); }

ParamTable default_parameters(int axis) {
  ParamTable p{};
  p[0] = 3;       // pole pairs
  p[3] = 1000;    // maximal motor current
  p[4] = 500;     // nominal motor current
  p[5] = 300;     // I2t motor
  p[6] = 120;     // P gain current loop
  p[7] = 40;      // I gain current loop
  p[9] = 10;      // phase advance
  p[12] = 1024;   // sine/cosine adjust factor
  p[17] = 1024;   // encoder resolution
  p[18] = 1;      // encoder zero pulse width
  p[20] = 200;    // P gain speed loop
  p[21] = 50;     // I gain speed loop
  p[23] = 3000;   // maximal speed
  p[27] = 1;      // digital command
  p[29] = 100;    // command slope
  p[33] = 1;      // alarm latch
  p[34] = 2;      // encoder dead window
  p[35] = 100;    // motor brake delay
  p[50] = 1000;   // digital command: speed set point
  p[64] = 1 << status_bit::kV6Ok;
  p[66] = static_cast<int16_t>(kAmbientC);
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

Application::Application(int axis, int64_t now_us) : axis_(axis), last_us_(now_us) {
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
      enabled_ = false;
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
  if (alarms_ == 0) enabled_ = true;
}

void Application::advance(int64_t now_us) {
  if (now_us <= last_us_) return;
  const double dt = static_cast<double>(now_us - last_us_) / 1e6;
  last_us_ = now_us;

  const double max_speed = std::max<int>(0, params_[reg::kMaxSpeed]);
  const double target = enabled_ ? std::clamp<double>(params_[reg::kDigitalCommand], -max_speed, max_speed) : 0.0;
  const double rate = std::max<int>(1, params_[reg::kCommandSlope]) * 10.0;  // rpm per second
  const double start = speed_rpm_;
  const double diff = target - start;
  const double t_reach = std::abs(diff) / rate;
  if (t_reach >= dt) {
    speed_rpm_ = start + std::copysign(rate * dt, diff);
    turns_ += (start + speed_rpm_) / 2 * dt / 60;
  } else {
    speed_rpm_ = target;
    turns_ += (start + target) / 2 * t_reach / 60 + target * (dt - t_reach) / 60;
  }

  const double load = std::abs(speed_rpm_) / std::max(1.0, max_speed);
  const double goal_c = kAmbientC + (enabled_ ? 8 : 0) + 15 * load;
  heatsink_c_ += (goal_c - heatsink_c_) * (1 - std::exp(-dt / kHeatsinkTimeConstantS));

  const double nominal = params_[reg::kNominalMotorCurrent];
  if (speed_rpm_ != start)
    current_ = std::copysign(nominal, speed_rpm_ - start);
  else if (enabled_)
    current_ = nominal * (0.05 + 0.1 * load);
  else
    current_ = 0;
  publish_live_registers();
}

void Application::publish_live_registers() {
  const double whole = std::floor(turns_);
  const auto revolutions = static_cast<int64_t>(whole);
  const auto angle = static_cast<uint32_t>((turns_ - whole) * 65536.0) & 0xFFFF;
  uint16_t status = inputs_ & status_bit::kInputMask;
  if (enabled_) status |= 1u << status_bit::kEnable;
  // Faults the status register shows beside the alarm register.
  status |= alarms_ & ((1u << 0) | (1u << 1) | (1u << 8));
  params_[reg::kRevolutions] = static_cast<int16_t>(static_cast<uint16_t>(revolutions & 0xFFFF));
  params_[reg::kStatus] = static_cast<int16_t>(status);
  params_[reg::kAlarm] = static_cast<int16_t>(alarms_);
  params_[reg::kHeatsink] = static_cast<int16_t>(std::lround(heatsink_c_));
  params_[reg::kCurrent] = static_cast<int16_t>(std::lround(current_));
  params_[reg::kSpeed] = static_cast<int16_t>(std::lround(speed_rpm_));
  params_[reg::kResolver] = static_cast<int16_t>(static_cast<uint16_t>(angle));
}

void Application::reset(int64_t now_us) {
  advance(now_us);
  enabled_ = false;
  alarms_ = 0;
  turns_ -= std::floor(turns_);
  for (int n = 0; n < kParamCount; ++n)
    if (!is_live_register(n)) params_[n] = eeprom_[n];
  publish_live_registers();
}

void Application::raise_alarms(uint16_t bits, int64_t now_us) {
  advance(now_us);
  alarms_ |= bits;
  if (alarms_) enabled_ = false;
  publish_live_registers();
}

void Application::set_param(int n, int16_t value, int64_t now_us) {
  advance(now_us);
  const auto u = static_cast<uint16_t>(value);
  switch (n) {
    case reg::kRevolutions:
      turns_ = u + (turns_ - std::floor(turns_));
      break;
    case reg::kResolver:
      turns_ = std::floor(turns_) + u / 65536.0;
      break;
    case reg::kSpeed:
      speed_rpm_ = value;
      break;
    case reg::kHeatsink:
      heatsink_c_ = value;
      break;
    case reg::kCurrent:
      current_ = value;
      break;
    case reg::kStatus:
      inputs_ = u & status_bit::kInputMask;
      enabled_ = (u >> status_bit::kEnable) & 1;
      break;
    case reg::kAlarm:
      alarms_ = u;
      if (alarms_) enabled_ = false;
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
