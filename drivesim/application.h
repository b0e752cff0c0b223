// The drive's application: the configurator's peer. 208 signed 16-bit
// parameters, an EEPROM copy of them, and the motor (motor_model.h) that
// follows them and keeps the live registers moving.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivesim/motor_model.h"

namespace drivesim {

inline constexpr int kParamCount = 208;
using ParamTable = std::array<int16_t, kParamCount>;

// Parameter numbers the drive gives a meaning to.
namespace reg {
inline constexpr int kPolePairs = 0;
inline constexpr int kMaxMotorCurrent = 3;      // peak
inline constexpr int kNominalMotorCurrent = 4;  // continuous
inline constexpr int kI2tMotor = 5;             // ms at the peak current
inline constexpr int kSpeedP = 20;
inline constexpr int kSpeedI = 21;
inline constexpr int kMaxSpeed = 23;            // rpm
inline constexpr int kCommandSlope = 29;        // rpm per ms
inline constexpr int kDigitalCommand = 50;  // speed set point, rpm
inline constexpr int kRevolutions = 52;
inline constexpr int kStatus = 64;
inline constexpr int kAlarm = 65;
inline constexpr int kHeatsink = 66;  // degrees Celsius
inline constexpr int kCurrent = 67;
inline constexpr int kSpeed = 68;     // rpm
inline constexpr int kResolver = 69;  // 65536 steps per turn
inline constexpr int kAxisAddress = 71;
inline constexpr int kMonitorVersion = 72;
inline constexpr int kFirmwareVersion = 73;
inline constexpr int kFpgaVersion = 74;
inline constexpr int kSerialNumber = 95;
}  // namespace reg

// Status register bits.
namespace status_bit {
inline constexpr int kV6Ok = 9;
inline constexpr int kCurrentLimit = 13;  // also while the drive holds the current at its limit
inline constexpr int kEnable = 15;
// Bits 9..14 are inputs of the drive (supply, end switches, ...).
inline constexpr uint16_t kInputMask = 0x7E00;
}  // namespace status_bit

// Alarms a software reset (CS) clears: I2t, overspeed, software watchdog,
// parameters not OK. The others need a hardware reset (CH).
inline constexpr uint16_t kSoftwareAlarms = (1u << 4) | (1u << 6) | (1u << 13) | (1u << 15);

// Registers the drive computes itself; writes to them are ignored.
bool is_live_register(int n);

// Factory settings of one axis.
ParamTable default_parameters(int axis);

// What the motor follows of the parameters.
MotorSettings motor_settings(const ParamTable& params);

class Application {
 public:
  Application(int axis, int64_t now_us);

  // One order addressed to this drive: the frame body after the address
  // character. Returns the answer frame when the order asks for one and
  // `answer` allows it (orders to the broadcast address are never answered).
  std::optional<std::string> order(std::string_view order, bool answer, int64_t now_us);

  // Runs the motor model up to `now_us`.
  void advance(int64_t now_us);
  // Hardware reset: motor off, every alarm cleared, parameters reloaded
  // from the EEPROM, revolutions counter back to 0.
  void reset(int64_t now_us);
  void raise_alarms(uint16_t bits, int64_t now_us);

  int16_t param(int n) const { return params_.at(n); }
  // For tests and the harness. On a live register it sets the model's own
  // state (the alarm register sets the alarms, the status register the inputs
  // and the enable bit).
  void set_param(int n, int16_t value, int64_t now_us);

  const ParamTable& eeprom() const { return eeprom_; }
  // Power-on load: the EEPROM and the parameters (live registers excepted).
  void load_eeprom(const ParamTable& values);
  // Bumped by every ST, so that the program knows when to save the EEPROM.
  uint64_t eeprom_writes() const { return eeprom_writes_; }

  bool motor_enabled() const { return motor_.powered(); }
  uint16_t alarms() const { return alarms_; }

 private:
  void enable(int64_t now_us);
  void publish_live_registers();

  int axis_;
  ParamTable params_{};
  ParamTable eeprom_{};
  uint64_t eeprom_writes_ = 0;

  MotorModel motor_;
  uint16_t alarms_ = 0;
  uint16_t inputs_ = 1u << status_bit::kV6Ok;
};

}  // namespace drivesim
