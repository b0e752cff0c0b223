// The simulated motor and its speed loop, on a clock the test moves: the
// step responses a technician tunes the gains by, the limits and the alarm.
#include "drivesim/motor_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drivesim/application.h"

namespace drivesim {
namespace {

// The step cases give their changes as register and value pairs, so the registers they use get
// short names here.
constexpr int kP = reg::kSpeedP, kI = reg::kSpeedI, kPeak = reg::kMaxMotorCurrent,
              kNominal = reg::kNominalMotorCurrent, kI2t = reg::kI2tMotor, kCommand = reg::kDigitalCommand,
              kSlope = reg::kCommandSlope;

using Changes = std::vector<std::pair<int, int>>;

// Copies the default table and overwrites the named entries in list order, so a register given
// twice keeps its last value. Values are narrowed to 16 bits without a check: 3500 fits, anything
// above 32767 would arrive changed.
ParamTable parameters(const Changes& changes) {
  ParamTable p = default_parameters(1);
  for (auto [n, v] : changes) p[n] = static_cast<int16_t>(v);
  return p;
}

// One reading taken straight after an advance. Speed and current carry a sign: a run to a negative
// set point gives negative values for both.
struct Sample {
  double speed, current;
  bool limited, powered;
};

// The motor switched on at rest at 0 and sampled every millisecond.
struct Response {
  // The speed measures below divide by it, so it must not be 0. The division also makes both
  // directions measure alike: -900 of -1000 is 0.9, the same as 900 of 1000.
  double target = 0;
  std::vector<Sample> at_ms;  // at_ms[k]: k + 1 ms after motor on
  // Collected by OR over the run, so an alarm reported by a single advance is still there at the
  // end.
  uint16_t alarms = 0;

  // First millisecond at 90 % of the target, or -1.
  int rise_ms() const {
    for (size_t k = 0; k < at_ms.size(); ++k)
      if (at_ms[k].speed / target >= 0.9) return static_cast<int>(k) + 1;
    // -1 is below every real rise time, so the factory case asks for more than 0 besides its upper
    // bound.
    return -1;
  }
  // How far the speed went past the target, as a share of it.
  double overshoot() const {
    // Starting from 0 makes a run that never reaches its target give 0 and not a negative share. A
    // top speed of 1100 for a target of 1000 gives 0.1.
    double most = 0;
    for (const auto& s : at_ms) most = std::max(most, s.speed / target - 1);
    return most;
  }
  // From when on the speed stays within 2 % of the target.
  int settled_ms() const {
    // Remembers the latest sample outside the band, so an early pass through the band on the way
    // up does not count as settled. A run still outside at its end gives its whole length.
    int last_out = 0;
    for (size_t k = 0; k < at_ms.size(); ++k)
      if (std::abs(at_ms[k].speed / target - 1) > 0.02) last_out = static_cast<int>(k) + 1;
    return last_out;
  }
  // Times the speed left the 2 % band on the other side from the last time.
  int swings() const {
    // The motor starts from rest, short of the target, so the side begins at -1 and the first rise
    // is not counted. Speeds of 0, 1050, 970 and 1000 for a target of 1000 give 2: once over, once
    // under, and the last is inside the band.
    int n = 0, side = -1;
    for (const auto& s : at_ms) {
      const double off = s.speed / target - 1;
      if (off > 0.02 && side < 0) side = 1, ++n;
      if (off < -0.02 && side > 0) side = -1, ++n;
    }
    return n;
  }
  double peak_current() const {
    double most = 0;
    for (const auto& s : at_ms) most = std::max(most, std::abs(s.current));
    return most;
  }
  bool ever_limited() const {
    for (const auto& s : at_ms)
      if (s.limited) return true;
    return false;
  }
  // Needs at least one sample: back() on an empty vector is undefined.
  const Sample& last() const { return at_ms.back(); }
};

// Runs a fresh motor from time 0 and takes one sample per millisecond. The target is read from the
// same table as the settings, so a case that changes the set point is measured against the changed
// one.
Response step_response(const ParamTable& p, int ms = 2000) {
  Response r;
  r.target = p[kCommand];
  MotorModel motor(0);
  motor.power_on();
  // The times handed to advance are absolute and in microseconds: the first is 1000, and with the
  // default length the last is 2,000,000.
  for (int t = 1; t <= ms; ++t) {
    r.alarms |= motor.advance(t * 1000LL, motor_settings(p));
    r.at_ms.push_back({motor.speed_rpm(), motor.current(), motor.current_limited(), motor.powered()});
  }
  return r;
}

// The static is filled on the first call and shared by the later ones, so the reference run is
// simulated once per process however many cases compare with it.
const Response& factory_step() {
  static const Response r = step_response(parameters({}));
  return r;
}

// The check gets the changed run and the factory run, so a case can state its effect relative to
// the factory settings instead of in absolute numbers.
struct StepCase {
  const char* name;
  const char* what;
  Changes changes;
  std::function<void(const Response& r, const Response& factory)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of the bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepResponse : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepResponse, FollowsTheParameters) {
  const StepCase& c = GetParam();
  const Response r = step_response(parameters(c.changes));
  SCOPED_TRACE(c.what);
  c.check(r, factory_step());
}

const StepCase kStepCases[] = {
    {"Factory", "factory settings: 0 -> 1000 rpm rises, overshoots a little and settles within half a second",
     {},
     [](const Response& r, const Response&) {
       EXPECT_EQ(r.target, 1000);
       EXPECT_GT(r.rise_ms(), 0);
       EXPECT_LT(r.rise_ms(), 100);
       // The two bounds put the top speed between 1030 and 1150 rpm for the target of 1000.
       EXPECT_GT(r.overshoot(), 0.03);
       EXPECT_LT(r.overshoot(), 0.15);
       EXPECT_LE(r.settled_ms(), 500);
       EXPECT_NEAR(r.last().speed, 1000, 0.5);
       EXPECT_EQ(r.alarms, 0);
       EXPECT_FALSE(r.ever_limited());
       // The current shows the acceleration: high at the step, below the
       // steady current (the friction's) while the overshoot is taken back.
       const double steady = r.last().current;
       // The two factors below only mean higher and lower than steady while steady is positive.
       EXPECT_GT(steady, 0);
       EXPECT_GT(r.at_ms[9].current, 5 * steady);
       // The strict comparison keeps the first of equal top speeds. The search for the least
       // current starts there, so the currents of the rise are left out.
       size_t top = 0;
       for (size_t k = 0; k < r.at_ms.size(); ++k)
         if (r.at_ms[k].speed > r.at_ms[top].speed) top = k;
       double least = steady;
       for (size_t k = top; k < r.at_ms.size(); ++k) least = std::min(least, r.at_ms[k].current);
       EXPECT_LT(least, 0.9 * steady);
     }},
    {"Backwards", "a negative set point turns the other way alike",
     {{kCommand, -1000}},
     [](const Response& r, const Response& f) {
       EXPECT_EQ(r.rise_ms(), f.rise_ms());
       EXPECT_NEAR(r.overshoot(), f.overshoot(), 1e-9);
       EXPECT_NEAR(r.last().speed, -1000, 0.5);
       EXPECT_NEAR(r.last().current, -f.last().current, 1e-6);
     }},
    {"HigherP", "a higher P gain rises faster, and damps the overshoot",
     {{kP, 400}},
     [](const Response& r, const Response& f) {
       EXPECT_LT(r.rise_ms(), f.rise_ms() * 0.8);
       EXPECT_LT(r.overshoot(), f.overshoot());
       EXPECT_GT(r.peak_current(), f.peak_current());
     }},
    {"LowerP", "a lower P gain rises slower",
     {{kP, 60}},
     [](const Response& r, const Response& f) { EXPECT_GT(r.rise_ms(), f.rise_ms() * 1.2); }},
    {"LargerI", "a larger I gain overshoots more",
     {{kI, 1200}},
     [](const Response& r, const Response& f) {
       EXPECT_GT(r.overshoot(), f.overshoot() + 0.1);
       EXPECT_NEAR(r.last().speed, 1000, 0.5);
     }},
    {"TooMuchI", "too much I gain oscillates",
     {{kI, 3000}},
     [](const Response& r, const Response& f) {
       EXPECT_GT(r.overshoot(), 0.3);
       // Three swings are over, under and over again. The factory run may leave the band once, for
       // its overshoot.
       EXPECT_GE(r.swings(), 3);
       EXPECT_LE(f.swings(), 1);
     }},
    {"SmallI", "a small I gain hardly overshoots and still gets there",
     {{kI, 100}},
     [](const Response& r, const Response& f) {
       EXPECT_LT(r.overshoot(), f.overshoot() / 4);
       // The band is 2 rpm, against 0.5 in the factory case, as a small integral part takes longer
       // to work off the remaining error.
       EXPECT_NEAR(r.last().speed, 1000, 2);
     }},
    {"PeakCurrentLimit", "the peak current limit clamps the current and slows the rise",
     {{kPeak, 60}, {kNominal, 60}},
     [](const Response& r, const Response& f) {
       // Peak and nominal current are both 60 here, so a fall back from one to the other would not
       // move the ceiling.
       EXPECT_LE(r.peak_current(), 60);
       EXPECT_TRUE(r.ever_limited());
       EXPECT_FALSE(r.last().limited);
       EXPECT_GT(r.rise_ms(), f.rise_ms() * 1.5);
       EXPECT_NEAR(r.last().speed, 1000, 0.5);
       EXPECT_LT(r.overshoot(), 0.15) << "no wind-up while the current was held";
     }},
    {"I2tFoldBack", "past its I2t time the current falls back to the nominal current",
     {{kCommand, 2500}, {kSlope, 0}, {kP, 2000}, {kPeak, 1000}, {kNominal, 100}, {kI2t, 5}},
     [](const Response& r, const Response&) {
       // The first sample sits exactly at the peak current, which shows that the loop asked for at
       // least that much before the fold-back.
       EXPECT_EQ(r.at_ms[0].current, 1000);
       // Index 6 is the seventh millisecond, just past the I2t setting of 5. ASSERT ends the case
       // at the first excess, where EXPECT could report nearly 2000 of them.
       for (size_t k = 6; k < r.at_ms.size(); ++k) ASSERT_LE(std::abs(r.at_ms[k].current), 100) << k + 1 << " ms";
       EXPECT_TRUE(r.at_ms[40].limited);
       EXPECT_GT(r.rise_ms(), 100);
       EXPECT_NEAR(r.last().speed, 2500, 5);
     }},
    {"NoSlope", "no ramp with slope 0: the set point steps",
     {{kSlope, 0}},
     [](const Response& r, const Response& f) {
       EXPECT_LE(r.rise_ms(), f.rise_ms());
       EXPECT_NEAR(r.rise_ms(), f.rise_ms(), 10);
     }},
    {"Slope", "the command slope ramps the set point at 1 rpm per ms",
     {{kSlope, 1}},
     [](const Response& r, const Response&) {
       // Index 499 is 500 ms after motor on, when a ramp of 1 rpm per ms stands at 500. The 60 rpm
       // allow for the motor not being exactly on the ramp.
       EXPECT_NEAR(r.at_ms[499].speed, 500, 60) << "half way after half the ramp";
       // The ramp itself reaches 90 % of 1000 rpm at 900 ms, and 880 leaves 20 ms of play.
       EXPECT_GE(r.rise_ms(), 880) << "not before the ramp";
       EXPECT_LT(r.overshoot(), 0.05);
       EXPECT_NEAR(r.last().speed, 1000, 0.5);
     }},
    {"SetPointBeyondMaxSpeed", "a set point beyond the maximal speed trips on overspeed",
     {{kCommand, 3500}},
     [](const Response& r, const Response&) {
       // Equality and not a bit test: no other alarm may have been raised during the run.
       EXPECT_EQ(r.alarms, MotorModel::kOverspeedAlarm);
       EXPECT_FALSE(r.last().powered);
       EXPECT_EQ(r.last().current, 0);
       for (const auto& s : r.at_ms) EXPECT_LT(s.speed, 3100);
       EXPECT_LT(r.last().speed, 500) << "coasts down";
     }},
    {"OvershootBeyondMaxSpeed", "an overshoot past the maximal speed trips too",
     {{kCommand, 2900}},
     [](const Response& r, const Response&) {
       EXPECT_EQ(r.alarms, MotorModel::kOverspeedAlarm);
       EXPECT_FALSE(r.last().powered);
     }},
    {"BelowMaxSpeed", "below the maximal speed with its overshoot: no alarm",
     {{kCommand, 2000}},
     [](const Response& r, const Response&) {
       // Even 15 % of overshoot, the upper bound of the factory case, would take 2000 rpm only to
       // 2300.
       EXPECT_EQ(r.alarms, 0);
       EXPECT_TRUE(r.last().powered);
       EXPECT_NEAR(r.last().speed, 2000, 1);
     }},
    {"LowerMaxSpeed", "a lower maximal speed trips at it",
     {{reg::kMaxSpeed, 800}},
     [](const Response& r, const Response&) {
       EXPECT_EQ(r.alarms, MotorModel::kOverspeedAlarm);
       // The set point is still the factory 1000, so the trip comes during the rise. The 50 rpm
       // above the limit leave room for the speed gained up to the cut.
       for (const auto& s : r.at_ms) EXPECT_LT(s.speed, 850);
     }},
};

// The names become the last part of the test names, such as
// Cases/StepResponse.FollowsTheParameters/HigherP, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StepResponse, ::testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps of 1 ms whatever the times it is advanced to.
TEST(MotorModel, TheSameTimesGiveTheSameMotorHoweverTheyAreCut) {
  const MotorSettings s = motor_settings(parameters({}));
  MotorModel whole(0), cut(0);
  whole.power_on();
  cut.power_on();
  // 333 does not divide 1000, so most calls end inside a millisecond and the model must carry the
  // rest over. The last multiple is 299,700; the call after the loop closes the gap to 300,000.
  // Both motors then have made the same steps, and so the results are compared for exact equality.
  for (int64_t t = 0; t < 300'000; t += 333) cut.advance(t, s);
  cut.advance(300'000, s);
  whole.advance(300'000, s);
  EXPECT_EQ(whole.speed_rpm(), cut.speed_rpm());
  EXPECT_EQ(whole.current(), cut.current());
  EXPECT_EQ(whole.resolver(), cut.resolver());
  cut.advance(100'000, s);  // an earlier time does nothing
  EXPECT_EQ(whole.speed_rpm(), cut.speed_rpm());
}

// A motor settled at its speed, with its position read after `ms` more.
struct Turning {
  MotorModel motor{0};
  MotorSettings settings;
  int64_t now_us = 0;

  explicit Turning(int rpm) : settings(motor_settings(parameters({{kCommand, rpm}}))) {
    motor.power_on();
    // Three seconds let the start-up transient die out before a test takes its first reading. The
    // position is wherever the run left it, so tests set the counters or compare with a reading.
    run_ms(3000);
  }
  // Turns a duration into the absolute time advance wants. now_us must stay in step with the
  // motor, so tests advance it through here. An alarm in any run fails the test.
  void run_ms(int64_t ms) {
    now_us += ms * 1000;
    EXPECT_EQ(motor.advance(now_us, settings), 0);
  }
};

// The signed distance around the circle: the subtraction wraps at 65536 and the cast picks the
// short way, so 2 and 65534 are 4 apart and not 65532.
int steps_apart(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }

TEST(MotorModel, TheResolverCounts65536PerTurnAndBothCountersWrap) {
  struct Case {
    int rpm;
    uint16_t turns, angle;         // set when settled
    int64_t ms;                    // then run so long
    uint16_t turns_after, angle_after;
  } cases[] = {
      {600, 65535, 0, 25, 65535, 16384},  // a quarter turn at 10 turns a second
      {600, 65535, 0, 100, 0, 0},         // one turn: the counter wraps to 0
      {600, 65535, 0x8000, 75, 0, 0x4000},
      {-600, 0, 0, 25, 65535, 49152},     // backwards: below 0 the counter wraps to 65535
      {-600, 0, 0x1000, 10, 65535, 63078},  // a tenth of a turn back from 0x1000
      {2400, 100, 0, 60'000, 100 + 2400, 0},  // a minute at 2400 rpm
  };
  for (const auto& c : cases) {
    // At 600 rpm a turn takes 100 ms, so 75 ms are 49152 steps. Starting from 0x8000 that makes
    // 81920, which is one turn more and 16384, or 0x4000, left over.
    Turning t(c.rpm);
    t.motor.set_revolutions(c.turns);
    t.motor.set_resolver(c.angle);
    t.run_ms(c.ms);
    SCOPED_TRACE(::testing::Message() << c.rpm << " rpm for " << c.ms << " ms");
    const uint16_t turns_after = t.motor.revolutions(), angle_after = t.motor.resolver();
    // Within a few steps of the expected position, across the wrap.
    const uint32_t got = static_cast<uint32_t>(turns_after) << 16 | angle_after,
                   want = static_cast<uint32_t>(static_cast<uint16_t>(c.turns_after)) << 16 | c.angle_after;
    EXPECT_LE(std::abs(static_cast<int32_t>(got - want)), 3) << turns_after << ":" << angle_after;
    EXPECT_LE(std::abs(steps_apart(angle_after, c.angle_after)), 3);
  }
}

TEST(MotorModel, ASettledMotorIsCarriedOverAnHourAtOnceAndExactly) {
  Turning t(1000);
  const uint16_t turns = t.motor.revolutions();
  const double current = t.motor.current();
  // An hour is 3.6 billion microseconds, too many for a signed 32-bit count, hence the 64-bit
  // clock. The 60000 turns are fewer than 65536, so the wrapped difference is unambiguous.
  t.run_ms(3'600'000);  // 60000 turns: the counter wraps
  EXPECT_EQ(static_cast<uint16_t>(t.motor.revolutions() - turns), static_cast<uint16_t>(60000));
  EXPECT_NEAR(t.motor.speed_rpm(), 1000, 1e-6);
  EXPECT_NEAR(t.motor.current(), current, 1e-6);
  // And it still answers a new set point.
  t.settings.command_rpm = 0;
  t.run_ms(2000);
  EXPECT_NEAR(t.motor.speed_rpm(), 0, 0.5);
}

TEST(MotorModel, MotorOffCutsTheCurrentAndTheMotorCoastsToRest) {
  Turning t(1000);
  t.motor.power_off();
  // Read without an advance in between: the current is gone with the call itself, not with the
  // next step.
  EXPECT_EQ(t.motor.current(), 0);
  t.run_ms(100);
  const double coasting = t.motor.speed_rpm();
  EXPECT_GT(coasting, 500) << "it coasts, it is not braked";
  EXPECT_LT(coasting, 1000);
  EXPECT_EQ(t.motor.current(), 0);
  // Motor on again takes the motor up where it is, without a jump of the set point.
  t.motor.power_on();
  t.run_ms(1);
  // A millisecond has passed since motor on, in which speed and set point both move, so the set
  // point is only near the coasting speed. Starting again from 0 or from 1000 would be further off
  // than 150 in most coasts.
  EXPECT_NEAR(t.motor.set_point_rpm(), coasting, 150);
  EXPECT_GT(t.motor.current(), 0);
  t.motor.power_off();
  t.run_ms(5000);
  // Exactly 0: friction brings the motor to a full stop rather than letting the speed fade for
  // ever, and so the angle can be compared for equality ten seconds later.
  EXPECT_EQ(t.motor.speed_rpm(), 0);
  const uint16_t angle = t.motor.resolver();
  t.run_ms(10000);
  EXPECT_EQ(t.motor.resolver(), angle);
}

TEST(MotorModel, TheHeatsinkWarmsWithThePowerStageOnAndCoolsOff) {
  Turning t(1000);
  t.run_ms(300'000);
  const double warm = t.motor.heatsink_c();
  EXPECT_GT(warm, 30);
  t.motor.power_off();
  t.run_ms(600'000);
  EXPECT_LT(t.motor.heatsink_c(), warm - 4);
  // Ten minutes off, twice the time it had to warm up, bring it back to within half a degree of
  // 25.
  EXPECT_NEAR(t.motor.heatsink_c(), 25, 0.5);
}

}  // namespace
}  // namespace drivesim
