/*
 * Checks, on termios structures in memory and with no device opened, how line settings become a
 * raw termios and how one is compared with settings again. Accepted settings are applied over a
 * deliberately unsuitable start, then the result is read back bit by bit and through
 * termios_matches. Refused settings must leave the structure as it was. The last tests fix the
 * wording of settings and the device paths for port numbers.
 */
#include "platform/posix/line_settings.h"

#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "settings_name.h"

namespace {

using platform::LineSettings;

struct FrameCase {
  LineSettings settings;
  speed_t speed;
  tcflag_t frame;  // CSIZE | PARENB | PARODD | CSTOPB bits expected
  // Start, data, parity and stop bits together: 7E2 gives 1 + 7 + 1 + 2 = 11, and 5O1 gives 1 + 5
  // + 1 + 1 = 8.
  int bits;        // per frame, start bit included
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its settings rather
// than raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { platform::PrintTo(c.settings, os); }

class AcceptedSettings : public ::testing::TestWithParam<FrameCase> {};

TEST_P(AcceptedSettings, GiveARawLineWithTheFrameAsked) {
  const auto& c = GetParam();
  termios t{};
  // Start from a cooked line with flow control, as a device may be left.
  t.c_iflag = ICRNL | IXON | IXOFF | INPCK | ISTRIP | BRKINT;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // Size and parity are set beforehand so that bits merely added to the old ones show up: an 8N1
  // case fails if PARENB survives, a 5O1 case if the CS7 bits do.
  t.c_cflag = CS7 | PARENB | CRTSCTS;
  ASSERT_TRUE(platform::apply_line_settings(t, c.settings));
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  // Equality under the whole mask also catches bits that should be clear, such as a stray CSTOPB.
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.frame);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK | ISTRIP | BRKINT));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  // With VMIN 1 and VTIME 0 a blocking read waits for the first byte and no timer runs.
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_TRUE(platform::termios_matches(t, c.settings));
  EXPECT_EQ(platform::bits_per_frame(c.settings), c.bits);
}

// Parity letters appear in both cases because either must be accepted. The lambda repacks each
// case, since SettingsName takes the settings and the index.
INSTANTIATE_TEST_SUITE_P(
    DivisorTableAndFrames, AcceptedSettings,
    ::testing::Values(FrameCase{{9600, 'n', 8, 1}, B9600, CS8, 10}, FrameCase{{19200, 'N', 8, 1}, B19200, CS8, 10},
                      FrameCase{{38400, 'e', 7, 2}, B38400, CS7 | PARENB | CSTOPB, 11},
                      FrameCase{{300, 'o', 5, 1}, B300, CS5 | PARENB | PARODD, 8},
                      FrameCase{{600, 'E', 6, 1}, B600, CS6 | PARENB, 9}, FrameCase{{1200, 'O', 8, 2}, B1200, CS8 | PARENB | PARODD | CSTOPB, 12},
                      FrameCase{{2400, 'n', 8, 1}, B2400, CS8, 10}, FrameCase{{4800, 'n', 8, 1}, B4800, CS8, 10},
                      FrameCase{{57600, 'n', 8, 1}, B57600, CS8, 10},
                      FrameCase{{115200, 'n', 8, 1}, B115200, CS8, 10}),
    [](const auto& info) { return SettingsName()({info.param.settings, info.index}); });

class RefusedSettings : public ::testing::TestWithParam<LineSettings> {};

TEST_P(RefusedSettings, LeaveTheTermiosAlone) {
  termios t{};
  t.c_cflag = CS7 | PARENB;
  t.c_iflag = ICRNL;
  // A speed other than zero, so that a refused call that cleared or replaced it would be noticed.
  cfsetspeed(&t, B1200);
  const termios before = t;
  EXPECT_FALSE(platform::line_settings_supported(GetParam()));
  EXPECT_FALSE(platform::apply_line_settings(t, GetParam()));
  EXPECT_EQ(t.c_cflag, before.c_cflag);
  EXPECT_EQ(t.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&t), B1200);
}

// Each entry breaks one field only, the others staying valid, so a refusal can be traced to that
// field.
INSTANTIATE_TEST_SUITE_P(OutsideTheTable, RefusedSettings,
                         ::testing::Values(LineSettings{14400, 'n', 8, 1}, LineSettings{96, 'n', 8, 1},
                                           LineSettings{0, 'n', 8, 1}, LineSettings{-9600, 'n', 8, 1},
                                           LineSettings{230400, 'n', 8, 1}, LineSettings{9600, 'x', 8, 1},
                                           LineSettings{9600, 'm', 8, 1}, LineSettings{9600, 'n', 9, 1},
                                           LineSettings{9600, 'n', 4, 1}, LineSettings{9600, 'n', 8, 0},
                                           LineSettings{9600, 'n', 8, 3}),
                         SettingsName());

TEST(LineSettingsMatch, NoticesWhatADriverDidNotTake) {
  termios t{};
  platform::apply_line_settings(t, {9600, 'e', 7, 1});
  // A pseudo-terminal, for one, keeps 8 data bits and no parity whatever it is told.
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB)) | CS8;
  // The speed still agrees here, so the frame alone must make the match fail; in the last check
  // the frame agrees and the speed alone differs.
  EXPECT_FALSE(platform::termios_matches(t, {9600, 'e', 7, 1}));
  EXPECT_TRUE(platform::termios_matches(t, {9600, 'n', 8, 1}));
  EXPECT_FALSE(platform::termios_matches(t, {19200, 'n', 8, 1}));
}

TEST(LineSettingsText, NamesSpeedAndFrame) {
  EXPECT_EQ(platform::describe({9600, 'n', 8, 1}), "9600 bit/s 8N1");
  EXPECT_EQ(platform::describe({38400, 'e', 7, 2}), "38400 bit/s 7E2");
}

// COM1 to COM4 of both programs are the first four on-board UARTs.
TEST(ComPortDevice, IsTheOnBoardUartOneBelowThePortNumber) {
  EXPECT_EQ(platform::com_port_device(1), "/dev/ttyS0");
  EXPECT_EQ(platform::com_port_device(2), "/dev/ttyS1");
  EXPECT_EQ(platform::com_port_device(4), "/dev/ttyS3");
}

}  // namespace
