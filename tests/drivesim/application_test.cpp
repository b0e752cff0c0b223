// The drive's application as the configurator meets it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drivesim/application.h"
#include "tests/drivesim/drive_fixture.h"

namespace drivesim_test {
namespace {

using drivesim::reg::kAlarm;
using drivesim::reg::kCurrent;
using drivesim::reg::kResolver;
using drivesim::reg::kRevolutions;
using drivesim::reg::kSpeed;
using drivesim::reg::kStatus;

// Runs order frames through a simulated drive and checks both what comes back on the line and the
// state read straight from the drive object. A body goes through frame() and send(), which feeds
// the bytes at the current clock and returns only the output due at that moment; wait_ms() moves
// the clock and collects later output. The first use of drive() builds a one-axis drive without
// latency, so a test that needs other options calls make() first. A later make() replaces the
// drive, but the clock runs on.
class Application : public DriveTest {};

// The steps share one drive and their order matters, since each read-back expects the write before
// it. The checksum is the XOR of the bytes before it: 02, 31, 52, 35, 03 give 57. Axis 12 is
// addressed as 0x30 + 12 = 0x3C.
TEST_F(Application, AnswersTheWorkedFramesByteForByte) {
  make(quick({1, 2, 3, 12}));
  struct Step {
    const char* what;
    std::string order, answer;
  } steps[] = {
      {"read parameter 0 of axis 1", bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x52}),
       bytes({0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x33, 0x03, 0x51})},
      {"write parameter 5 with 100", bytes({0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}), ""},
      {"its read-back", bytes({0x02, 0x31, 0x52, 0x35, 0x03, 0x57}),
       bytes({0x02, 0x31, 0x52, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x55})},
      {"axis 3, write parameter 2 with -2", bytes({0x02, 0x33, 0x57, 0x32, 0x46, 0x46, 0x46, 0x45, 0x03, 0x54}), ""},
      {"axis 3, read it back", frame("3R2"), bytes({0x02, 0x33, 0x52, 0x32, 0x46, 0x46, 0x46, 0x45, 0x03, 0x51})},
      {"axis 12, the scan's read of parameter 16", bytes({0x02, 0x3C, 0x52, 0x40, 0x03, 0x2F}),
       bytes({0x02, 0x3C, 0x52, 0x40, 0x30, 0x30, 0x30, 0x30, 0x03, 0x2F})},
      {"axis 2, the status page's P order, gets no answer", bytes({0x02, 0x32, 0x50, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x53}), ""},
      {"axis 1, motor on", bytes({0x02, 0x31, 0x54, 0x45, 0x03, 0x21}), ""},
      {"axis 1, motor off", bytes({0x02, 0x31, 0x54, 0x44, 0x03, 0x20}), ""},
  };
  // Both sides are turned into hex text so that a failure shows control bytes legibly.
  for (const auto& s : steps) EXPECT_EQ(hex_bytes(send(s.order)), hex_bytes(s.answer)) << s.what;
  EXPECT_EQ(drive().param(1, 5), 100);
  // The digits FFFE are the two's complement of -2, so the parameter is held as a signed 16-bit
  // value.
  EXPECT_EQ(drive().param(3, 2), -2);
}

// Axes 1 to 15 are the characters 0x31 to 0x3F, and '@' (0x40) asks for parameter 16.
TEST_F(Application, AnswersOnlyFromItsOwnAxes) {
  make(quick({1, 3}));
  for (int axis = 1; axis <= 15; ++axis) {
    std::string answer = send(frame(std::string{static_cast<char>(0x30 + axis), 'R', '@'}));
    if (axis == 1 || axis == 3) {
      // An answer has STX, address, 'R', the parameter character, four digits, ETX and checksum,
      // ten bytes in all. The ASSERT stops the test before an empty answer is indexed.
      ASSERT_EQ(answer.size(), 10u) << axis;
      EXPECT_EQ(answer[1], static_cast<char>(0x30 + axis));
    } else {
      EXPECT_EQ(answer, "") << axis;
    }
  }
}

// As address 0 brings no reply, the effect of the write is read from each axis through param().
TEST_F(Application, TheBroadcastAddressIsObeyedButNeverAnswered) {
  make(quick({1, 3}));
  EXPECT_EQ(send(frame("0W5" + hex4(77))), "");
  EXPECT_EQ(send(frame("0R5")), "");
  EXPECT_EQ(drive().param(1, 5), 77);
  EXPECT_EQ(drive().param(3, 5), 77);
}

TEST_F(Application, ReadsEveryParameterCharacterUpTo207) {
  // 207 is the highest parameter a single character can name, as 0x30 + 207 = 0xFF. The digits are
  // added as a separate string because "\xFF0000" in one literal would be read as one overlong hex
  // escape.
  drive().set_param(1, 207, 0x1234);
  EXPECT_EQ(hex_bytes(send(frame(std::string("1R\xFF") + "0000"))),
            hex_bytes(frame(std::string("1R\xFF") + "1234")));
  // Characters below '0' name no parameter.
  EXPECT_EQ(send(frame(std::string("1R/"))), "");
  // A space (0x20) stays refused even when four digits follow it.
  EXPECT_EQ(send(frame(std::string("1R ") + "0000")), "");
}

TEST_F(Application, HasPlausibleFactorySettings) {
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);      // pole pairs
  EXPECT_EQ(value_of_answer(read_param(1, 23)), 3000);  // maximal speed
  EXPECT_EQ(value_of_answer(read_param(1, 72)), 0x0501);
  EXPECT_GT(value_of_answer(read_param(1, 73)), 0);
  EXPECT_GT(value_of_answer(read_param(1, 74)), 0);
  EXPECT_EQ(value_of_answer(read_param(1, 71)), 1);     // axis address
  // Bit 15 of the status tells whether the motor is on. The int16_t widens with its sign, so the
  // bit can be tested on a negative value too.
  EXPECT_EQ(value_of_answer(read_param(1, kStatus)) & (1 << 15), 0);
  make(quick({1, 2}));
  EXPECT_NE(drive().param(1, 95), drive().param(2, 95));  // serial numbers differ
}

// Ordinary parameters take the written value, up to the last one, 207. The live registers
// acknowledge nothing and keep what they had; no time passes between the two readings, so the
// simulation cannot move them either.
TEST_F(Application, WritesKeepTheValueExceptOnLiveRegisters) {
  for (int n : {0, 5, 44, 51, 53, 63, 70, 95, 96, 207}) {
    send(frame(std::string{'1', 'W', pc(n)} + hex4(0x1357)));
    EXPECT_EQ(drive().param(1, n), 0x1357) << n;
  }
  for (int n : {kRevolutions, 64, 65, 66, 67, 68, 69}) {
    const int16_t before = drive().param(1, n);
    send(frame(std::string{'1', 'W', pc(n)} + hex4(0x1357)));
    EXPECT_EQ(value_of_answer(read_param(1, n)), before) << n;
  }
}

// The digits ff9c make 0xFF9C, which is -100 as a signed value. In the second order 'x' is no
// digit although the checksum is right, so the whole write is dropped and -100 remains.
TEST_F(Application, AcceptsLowerCaseDigitsAndIgnoresBadOnes) {
  send(frame("1W5ff9c"));
  EXPECT_EQ(drive().param(1, 5), -100);
  send(frame("1W50x10"));
  EXPECT_EQ(drive().param(1, 5), -100);
}

// The last byte of a frame is its checksum, so one flipped bit there spoils an otherwise valid
// order. A refused write shows in the parameter, a refused read in the silence.
TEST_F(Application, IgnoresAFrameWithAWrongChecksum) {
  std::string order = frame("1W5" + hex4(42));
  order.back() ^= 0x01;
  send(order);
  EXPECT_NE(drive().param(1, 5), 42);
  std::string read = frame("1R5");
  read.back() ^= 0x40;
  EXPECT_EQ(send(read), "");
}

TEST_F(Application, TakesASpecialOrderAsAnOrdinaryFrame) {
  // What the operator types is the whole body: address, letters, payload.
  send(frame("1TE"));
  EXPECT_TRUE(drive().motor_enabled(1));
  send(frame("1W50064"));
  EXPECT_EQ(drive().param(1, 5), 100);
  EXPECT_EQ(send(frame("1XYZ")), "");
  // An empty body still makes a well-formed frame: STX, ETX and the checksum 02 ^ 03 = 01.
  EXPECT_EQ(send(frame("")), "");
}

TEST_F(Application, MotorOnRunsTheShaftAtTheSetPointAndMotorOffLetsItCoast) {
  drive().set_param(1, 50, 1000);  // set point, rpm
  send(frame("1TE"));
  EXPECT_NE(drive().param(1, kStatus) & (1 << 15), 0);
  // Two seconds are enough for the run-up, so the distance measured below is covered at constant
  // speed.
  wait_ms(2000);
  EXPECT_EQ(drive().param(1, kSpeed), 1000);
  // 1000 rpm for 60 s more: 1000 revolutions, the resolver where it was.
  auto position = [&] {
    // Whole turns form the upper 16 bits and the angle within the turn the lower 16. Each half
    // goes through uint16_t first, otherwise a negative resolver value would spread its sign over
    // the turns.
    return static_cast<uint32_t>(static_cast<uint16_t>(drive().param(1, kRevolutions))) << 16 |
           static_cast<uint16_t>(drive().param(1, kResolver));
  };
  const uint32_t before = position();
  wait_ms(60000);
  // The unsigned subtraction stays right when the count wraps. What remains after 1000 turns of
  // 65536 steps is the signed deviation, allowed to be 2 steps for rounding.
  const auto moved = static_cast<int32_t>(position() - before - (1000u << 16));
  EXPECT_LE(std::abs(moved), 2);
  const int16_t angle = drive().param(1, kResolver);
  // 37 ms at 1000 rpm is about 0.62 of a turn, so the angle cannot come back to the same value.
  wait_ms(37);  // a fraction of a turn moves the resolver
  EXPECT_NE(drive().param(1, kResolver), angle);
  EXPECT_GT(drive().param(1, 66), 25);  // heatsink warms up

  send(frame("1TD"));
  EXPECT_EQ(drive().param(1, kStatus) & (1 << 15), 0);
  EXPECT_EQ(drive().param(1, kCurrent), 0);
  // The current drops to zero at once but the speed does not: after 300 ms the shaft still turns,
  // and only after the longer wait does it stand still and stop counting revolutions.
  wait_ms(300);
  EXPECT_GT(drive().param(1, kSpeed), 0) << "it coasts";
  EXPECT_LT(drive().param(1, kSpeed), 1000);
  wait_ms(3000);
  EXPECT_EQ(drive().param(1, kSpeed), 0);
  const int16_t stopped = drive().param(1, kRevolutions);
  wait_ms(10000);
  EXPECT_EQ(drive().param(1, kRevolutions), stopped);
}

// The limit applies to the magnitude, so -5000 trips against the factory maximum of 3000 just as a
// positive set point would.
TEST_F(Application, ASetPointBeyondTheMaximalSpeedTripsOnOverspeed) {
  drive().set_param(1, 50, -5000);
  send(frame("1TE"));
  wait_ms(1000);
  // Comparing the whole register with bit 6 (64) also shows that no other alarm came with it.
  EXPECT_EQ(value_of_answer(read_param(1, kAlarm)), 1 << 6);
  EXPECT_FALSE(drive().motor_enabled(1));
  EXPECT_EQ(value_of_answer(read_param(1, kStatus)) & (1 << 15), 0);
  EXPECT_GT(drive().param(1, kSpeed), -3000) << "coasting down";
  send(frame("1TE"));
  EXPECT_FALSE(drive().motor_enabled(1)) << "not while the alarm is pending";
  // Overspeed is a software alarm: CS clears it.
  send(frame("1CS"));
  // The set point is brought back within the limit before the motor is switched on; with -5000
  // still in place the drive would trip again.
  drive().set_param(1, 50, -2000);
  send(frame("1TE"));
  wait_ms(3000);
  EXPECT_EQ(drive().param(1, kAlarm), 0);
  EXPECT_EQ(drive().param(1, kSpeed), -2000);
  EXPECT_LT(std::abs(drive().param(1, kCurrent)), 100);  // steady current is modest
}

TEST_F(Application, TheSpeedFollowsADigitalCommandWrittenOnTheLine) {
  auto write = [&](int n, int value) {
    // The cast turns a negative value into its two's complement digits: -500 is sent as FE0C.
    send(frame(std::string{'1', 'W', pc(n)} + hex4(static_cast<uint16_t>(value))));
  };
  write(50, 1000);
  send(frame("1TE"));
  EXPECT_EQ(value_of_answer(read_param(1, kSpeed)), 0);
  // The clock moves in short steps here to catch the ramp. A speed that jumped to the set point
  // would already be 1000 after 20 ms and fail the upper bound.
  wait_ms(20);
  const int16_t early = value_of_answer(read_param(1, kSpeed));
  EXPECT_GT(early, 0);
  EXPECT_LT(early, 900);
  EXPECT_GT(value_of_answer(read_param(1, kCurrent)), 100) << "accelerating";
  wait_ms(20);
  EXPECT_GT(value_of_answer(read_param(1, kSpeed)), early);
  wait_ms(1000);
  EXPECT_NEAR(value_of_answer(read_param(1, kSpeed)), 1000, 2);
  const int16_t steady = value_of_answer(read_param(1, kCurrent));
  EXPECT_GT(steady, 0);
  EXPECT_LT(steady, 50);
  write(50, -500);
  wait_ms(2000);
  EXPECT_NEAR(value_of_answer(read_param(1, kSpeed)), -500, 2);
  // After two seconds the speed is steady again, so the negative current is what keeps the shaft
  // turning backwards, not the braking.
  EXPECT_LT(value_of_answer(read_param(1, kCurrent)), 0);
}

TEST_F(Application, TheStatusShowsTheCurrentHeldAtItsLimit) {
  // A limit of 60 lies below the more than 100 drawn in an unrestricted run-up, so the current
  // stays clipped while the shaft accelerates and status bit 13 is set. Once the speed is reached
  // less current is needed and the bit clears. The set point is the factory one, 1000.
  drive().set_param(1, 3, 60);  // maximal motor current
  drive().set_param(1, 4, 60);  // nominal motor current
  send(frame("1TE"));
  wait_ms(30);
  EXPECT_EQ(value_of_answer(read_param(1, kCurrent)), 60);
  EXPECT_NE(value_of_answer(read_param(1, kStatus)) & (1 << 13), 0);
  wait_ms(2000);
  EXPECT_EQ(value_of_answer(read_param(1, kStatus)) & (1 << 13), 0);
  EXPECT_EQ(value_of_answer(read_param(1, kSpeed)), 1000);
}

TEST_F(Application, StoreAndHardwareResetUseTheEeprom) {
  send(frame("1W5" + hex4(11)));
  send(frame("1ST"));
  // One write is counted although two orders were sent: W changes only the working value, ST
  // copies it to the EEPROM. The later 22 is never stored, so the reset brings back 11.
  EXPECT_EQ(drive().eeprom_writes(1), 1u);
  EXPECT_EQ(drive().eeprom(1)[5], 11);
  send(frame("1W5" + hex4(22)));
  send(frame("1CH"));
  // A read sent before the boot window ends gets no answer, and value_of_answer() would fail on
  // the empty string.
  wait_ms(600);  // past the boot window
  EXPECT_EQ(value_of_answer(read_param(1, 5)), 11);
}

TEST_F(Application, SoftwareResetClearsOnlySoftwareAlarms) {
  drive().raise_alarm(1, 13);  // software watchdog
  drive().raise_alarm(1, 3);   // internal over temperature
  // Bits 13 and 3 together make 0x2008. CS leaves 0x0008, and only the hardware reset removes that
  // too.
  EXPECT_EQ(static_cast<uint16_t>(drive().param(1, kAlarm)), (1 << 13) | (1 << 3));
  send(frame("1CS"));
  EXPECT_EQ(static_cast<uint16_t>(drive().param(1, kAlarm)), 1 << 3);
  send(frame("1CH"));
  wait_ms(600);
  EXPECT_EQ(value_of_answer(read_param(1, kAlarm)), 0);
}

// Clearing the alarm does not switch the motor on by itself: it takes the reset, the end of the
// boot window and a new TE.
TEST_F(Application, AnAlarmSwitchesTheMotorOffAndBlocksMotorOn) {
  send(frame("1TE"));
  ASSERT_TRUE(drive().motor_enabled(1));
  drive().raise_alarm(1, 1);
  EXPECT_FALSE(drive().motor_enabled(1));
  EXPECT_NE(drive().param(1, kStatus) & 0x0002, 0);  // power module fault shown in the status too
  send(frame("1TE"));
  EXPECT_FALSE(drive().motor_enabled(1));
  send(frame("1CH"));
  wait_ms(600);
  send(frame("1TE"));
  EXPECT_TRUE(drive().motor_enabled(1));
}

TEST_F(Application, RaisesScheduledAlarms) {
  auto o = quick({1, 2});
  // The entries hold axis, alarm bit and time in microseconds; axis 0 stands for every axis.
  o.alarms.push_back({2, 8, 1'000'000});
  o.alarms.push_back({0, 15, 2'000'000});
  make(o);
  wait_ms(999);
  EXPECT_EQ(drive().param(2, kAlarm), 0);
  EXPECT_EQ(drive().next_deadline(), 1'000'000);
  // The alarm is due exactly at its deadline, not one step later: 999 ms shows nothing, 1000 ms
  // shows it.
  wait_ms(1);
  EXPECT_EQ(drive().param(2, kAlarm), 1 << 8);
  EXPECT_EQ(drive().param(1, kAlarm), 0);
  wait_ms(1000);
  // The first alarm stays pending when the second arrives, giving 0x8100. Without the cast bit 15
  // would make the value negative and the comparison fail.
  EXPECT_EQ(static_cast<uint16_t>(drive().param(2, kAlarm)), (1 << 8) | (1 << 15));
  EXPECT_EQ(static_cast<uint16_t>(drive().param(1, kAlarm)), 1 << 15);
}

// Unlike a W order, set_param() may change live registers. Setting status bit 15 this way also
// switches the motor on.
TEST_F(Application, TheHarnessSetsTheLiveRegistersState) {
  drive().set_param(1, kRevolutions, 0x1A2B);
  drive().set_param(1, kResolver, 0x4000);
  EXPECT_EQ(value_of_answer(read_param(1, kRevolutions)), 0x1A2B);
  EXPECT_EQ(value_of_answer(read_param(1, kResolver)), 0x4000);
  drive().set_param(1, kStatus, static_cast<int16_t>(0x8000 | (1 << 10)));
  EXPECT_TRUE(drive().motor_enabled(1));
  EXPECT_EQ(static_cast<uint16_t>(drive().param(1, kStatus)), 0x8000 | (1 << 10));
}

TEST_F(Application, RepliesAfterTheLatency) {
  auto o = quick();
  o.latency_us = 2000;
  make(o);
  EXPECT_EQ(read_param(1, 0), "");
  EXPECT_EQ(drive().next_output_due(), 2000);
  EXPECT_EQ(wait_ms(1), "");
  // The two waits add up to the 2000 µs of latency, so the answer falls due on the second. Taking
  // it empties the output, and no due time is left.
  EXPECT_EQ(value_of_answer(wait_ms(1)), 3);
  EXPECT_EQ(drive().next_output_due(), std::nullopt);
}

TEST_F(Application, ADriveAtAnotherSpeedObeysNothingAndSendsGarbageBack) {
  struct Line {
    const char* what;
    long baud;
    bool frame_8n1;
  } lines[] = {
      {"twice the drive's speed", 19200, true},
      {"four times", 38400, true},
      {"half", 4800, true},
      {"the right speed, another frame format", 9600, false},
  };
  const std::string read0 = frame("1R0");
  for (const auto& l : lines) {
    auto o = quick();
    o.baud = 9600;
    // Each case gets a fresh drive, so nothing from the case before can hide an order that was
    // obeyed.
    make(o);
    const int16_t p5 = drive().param(1, 5);
    drive().set_line_speed(l.baud, l.frame_8n1);
    const std::string back = send(read0);
    EXPECT_EQ(back.size(), read0.size()) << l.what << ": a byte of noise for every byte heard";
    EXPECT_TRUE(only_garbage(back)) << l.what << ": " << hex_bytes(back);
    send(frame("1TE") + frame("1W5" + hex4(100)));
    EXPECT_FALSE(drive().motor_enabled(1)) << l.what;
    EXPECT_EQ(drive().param(1, 5), p5) << l.what;
    // Leaving out the second argument also restores the frame format, which the last case needs to
    // be answered again.
    drive().set_line_speed(9600);
    EXPECT_EQ(value_of_answer(read_param(1, 0)), 3) << l.what << ": at its own speed it answers again";
  }
}

// Noise is held back like a real answer. All bytes of the order arrive at the same time, so all of
// the noise falls due together after 2 ms.
TEST_F(Application, GarbageComesBackAfterTheLatency) {
  auto o = quick();
  o.baud = 9600;
  o.latency_us = 2000;
  make(o);
  drive().set_line_speed(19200);
  EXPECT_EQ(send(frame("1R0")), "");
  EXPECT_EQ(wait_ms(1), "");
  EXPECT_EQ(wait_ms(1).size(), frame("1R0").size());
}

// quick() sets no baud, and a drive without one takes whatever speed the line has.
TEST_F(Application, FollowsAnySpeedByDefault) {
  drive().set_line_speed(38400);
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);
}

}  // namespace
}  // namespace drivesim_test
