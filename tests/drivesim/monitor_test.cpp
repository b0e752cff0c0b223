// The boot window and the flash monitor as the flash programmer meets them.
#include <gtest/gtest.h>

#include "drivesim/flash_monitor.h"
#include "tests/drivesim/drive_fixture.h"

namespace drivesim_test {
namespace {

// Takes a drive through a reset into its flash monitor and checks programming, dumping and leaving
// it again. The order CH opens a boot window of 500 ms; the two bare characters "MR" within it
// switch the axis to the monitor, otherwise its application starts again. In the monitor,
// block_frame() and read_order() build the requests and dump_data() decodes a dump. Accepted
// blocks and requests get ACK, malformed block and read orders get NAK.
const std::string kAck = "\x06";
const std::string kNak = "\x15";

// The block frame: 'F', flash address / 16 as four digits, 128 bytes as two digits each.
std::string block_frame(int axis, uint16_t unit16, const std::string& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string body{static_cast<char>(0x30 + axis), 'F'};
  body += hex4(unit16);
  for (char c : data) {
    // The cast comes before the shift because char may be signed, and a byte such as 0xF3 would
    // then give a negative index.
    body += digits[static_cast<uint8_t>(c) >> 4];
    body += digits[static_cast<uint8_t>(c) & 15];
  }
  return frame(body);
}

// The read order counts in blocks of 128 bytes, while the block frame counts in units of 16: flash
// address 0x1280 is 0x25 here and 0x128 there.
std::string read_order(int axis, uint16_t block) { return frame(std::string{static_cast<char>(0x30 + axis), 'R'} + hex4(block)); }

// The step of 7 gives 128 different bytes, so a shifted or swapped byte shows up in a comparison.
std::string pattern(int seed) {
  std::string s;
  for (int i = 0; i < 128; ++i) s.push_back(static_cast<char>((i * 7 + seed) & 0xFF));
  return s;
}

// The 128 data bytes of a block dump reply.
std::string dump_data(const std::string& reply) {
  EXPECT_EQ(reply.size(), 1u + 2 + 4 + 256 + 2) << hex_bytes(reply.substr(0, 12));
  std::string data;
  // The digits start after STX, address, 'R' and the four block digits. The second bound ends the
  // loop early on a short reply, so a wrong length is reported without reading past the end.
  for (size_t i = 7; i + 1 < 7 + 256 && i + 1 < reply.size(); i += 2)
    data.push_back(static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16)));
  return data;
}

class Monitor : public DriveTest {
 protected:
  // The wait for ACK assumes no latency, as send() returns only what is due at once. A failed
  // ASSERT leaves this helper but not the test that called it.
  void enter_monitor(int axis = 1) {
    send(frame(std::string{static_cast<char>(0x30 + axis), 'C', 'H'}));
    ASSERT_EQ(send("MR"), kAck);
    ASSERT_TRUE(drive().in_monitor(axis));
  }
};

TEST_F(Monitor, AnswersTheMonitorRequestInTheBootWindowOnly) {
  EXPECT_EQ(send("MR"), "") << "the application is running";
  send(frame("1CH"));
  EXPECT_TRUE(drive().booting(1));
  // 499 ms is the last whole millisecond inside the window. One more closes it for new requests,
  // yet an axis already in the monitor stays there.
  wait_ms(499);
  EXPECT_EQ(send("MR"), kAck);
  EXPECT_TRUE(drive().in_monitor(1));
  wait_ms(1);
  EXPECT_EQ(send("MR"), "") << "the window has closed";
  EXPECT_TRUE(drive().in_monitor(1));
}

TEST_F(Monitor, WithoutTheRequestTheApplicationRunsAgain) {
  send(frame("1CH"));
  EXPECT_EQ(read_param(1, 0), "") << "a booting drive answers nothing";
  // The end of the boot window is reported as the next deadline, half a second after the reset.
  EXPECT_EQ(drive().next_deadline(), now_us_ + 500000);
  wait_ms(500);
  EXPECT_FALSE(drive().booting(1));
  EXPECT_EQ(send("MR"), "");
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);
}

TEST_F(Monitor, TheRequestEveryTickAfterTheResetIsAnsweredOnce) {
  // The programmer sends CH, then "MR" once per tick until ACK comes.
  auto o = quick();
  o.latency_us = 1000;
  make(o);
  send(frame("1CH"));
  std::string got;
  // Five ticks of 55 ms make 275 ms and stay within the window. The result of send() can be
  // ignored because the ACK falls due 1 ms later, inside the wait that follows.
  for (int tick = 0; tick < 5 && got.empty(); ++tick) {
    send("MR");
    got = wait_ms(55);
  }
  EXPECT_EQ(got, kAck);
}

TEST_F(Monitor, SendsItsVersion) {
  enter_monitor();
  // The answer carries the version digits 0501 and the XOR checksum 0x62.
  EXPECT_EQ(hex_bytes(send(frame("1V "))), hex_bytes(bytes({0x02, 0x31, 0x56, 0x30, 0x35, 0x30, 0x31, 0x03, 0x62})));
}

TEST_F(Monitor, ProgramsABlockAndDumpsItBack) {
  enter_monitor();
  const std::string data = pattern(3);
  // Flash address 0x1280: the frame carries 0x128, the read order 0x25.
  EXPECT_EQ(send(block_frame(1, 0x0128, data)), kAck);
  const std::string reply = send(read_order(1, 0x0025));
  ASSERT_GE(reply.size(), 7u);
  EXPECT_EQ(hex_bytes(reply.substr(0, 7)), hex_bytes(bytes({0x02, 0x31, 0x52, '0', '0', '2', '5'})));
  EXPECT_EQ(dump_data(reply), data);
  EXPECT_EQ(static_cast<uint8_t>(reply[reply.size() - 2]), 0x03);
  // Cutting off STX, ETX and checksum leaves the body; framing it anew must give the same bytes,
  // which proves the checksum.
  EXPECT_EQ(reply, frame(reply.substr(1, reply.size() - 3))) << "checksum of the dump";
  EXPECT_EQ(drive().flash(1)[0x1280], static_cast<uint8_t>(data[0]));
  EXPECT_EQ(drive().flash(1)[0x1280 + 127], static_cast<uint8_t>(data[127]));
  // The bytes on either side of the block must still be erased, so the write neither starts early
  // nor runs over.
  EXPECT_EQ(drive().flash(1)[0x1280 - 1], 0xFF);
  EXPECT_EQ(drive().flash(1)[0x1280 + 128], 0xFF);
}

TEST_F(Monitor, ErasedFlashDumpsAsFF) {
  enter_monitor();
  // 0x1FFF is the last block, starting at 0x1FFF * 128 = 0xFFF80.
  EXPECT_EQ(dump_data(send(read_order(1, 0x1FFF))), std::string(128, '\xFF'));
}

// Programming combines old and new bytes with AND: 0x0F and then 0xF3 leave 0x03. Bits that are
// already 0 stay 0.
TEST_F(Monitor, ProgrammingOnlyClearsBits) {
  enter_monitor();
  std::string first(128, '\xFF'), second(128, '\xFF');
  first[0] = '\x0F';
  first[1] = '\x12';
  second[0] = '\xF3';
  second[2] = '\x34';
  EXPECT_EQ(send(block_frame(1, 0, first)), kAck);
  EXPECT_EQ(send(block_frame(1, 0, second)), kAck);
  std::string data = dump_data(send(read_order(1, 0)));
  EXPECT_EQ(static_cast<uint8_t>(data[0]), 0x03);
  EXPECT_EQ(static_cast<uint8_t>(data[1]), 0x12) << "0xFF sent later keeps the earlier byte";
  EXPECT_EQ(static_cast<uint8_t>(data[2]), 0x34);
  EXPECT_EQ(static_cast<uint8_t>(data[3]), 0xFF);
}

TEST_F(Monitor, RefusesBadBlockFramesWithNak) {
  enter_monitor();
  std::string good = block_frame(1, 0x0008, pattern(1));
  std::string bad_checksum = good;
  bad_checksum.back() ^= 0x01;
  std::string bad_digit = good;
  // Index 20 lies among the data digits, which begin at 7. The checksum is computed anew in the
  // table, so the digit is the only thing wrong.
  bad_digit[20] = 'G';
  std::string lower_case = good;  // lower-case digits are still digits
  for (size_t i = 7; i < lower_case.size() - 2; ++i) lower_case[i] = static_cast<char>(std::tolower(lower_case[i]));
  lower_case = frame(lower_case.substr(1, lower_case.size() - 3));
  // The body would be size - 3 characters long; two fewer drop the last byte's digits.
  std::string short_body = good.substr(1, good.size() - 5);
  struct Case {
    const char* what;
    std::string order, reply;
  } cases[] = {
      {"wrong checksum", bad_checksum, kNak},
      {"bad digit", frame(bad_digit.substr(1, bad_digit.size() - 3)), kNak},
      {"address not on a block boundary", block_frame(1, 0x0004, pattern(1)), kNak},
      {"too short", frame(short_body), kNak},
      {"too long", frame(good.substr(1, good.size() - 3) + "00"), kNak},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_bytes(send(c.order)), hex_bytes(c.reply)) << c.what;
  // This check has to come before the lower-case frame, which does program the flash.
  EXPECT_EQ(drive().flash(1), std::vector<uint8_t>(drivesim::kFlashSize, 0xFF)) << "refused frames program nothing";
  EXPECT_EQ(send(lower_case), kAck) << "lower-case digits are digits";
  // Unit 0x0008 is address 0x80, and the first byte of pattern(1) is 1.
  EXPECT_EQ(drive().flash(1)[0x80], 1);
  EXPECT_EQ(send(block_frame(1, 0xFFF8, pattern(1))), kAck) << "the last block";
}

// The same block is accepted once the speeds match, so the refusal came from the line and not from
// the frame.
TEST_F(Monitor, AtAnotherSpeedABlockFrameProgramsNothingAndGetsGarbageNotAnAnswer) {
  auto o = quick();
  o.baud = 19200;
  o.start_in_monitor = true;
  make(o);
  drive().set_line_speed(9600);
  const std::string block = block_frame(1, 0x0008, pattern(1));
  const std::string back = send(block);
  EXPECT_EQ(back.size(), block.size());
  EXPECT_TRUE(only_garbage(back)) << "neither ACK nor NAK: " << hex_bytes(back.substr(0, 8));
  EXPECT_EQ(drive().flash(1), std::vector<uint8_t>(drivesim::kFlashSize, 0xFF));
  drive().set_line_speed(19200);
  EXPECT_EQ(send(block), kAck);
}

TEST_F(Monitor, RefusesAReadBeyondTheFlash) {
  enter_monitor();
  // 0x2000 is the first block past the end, one after the last readable 0x1FFF.
  EXPECT_EQ(send(read_order(1, 0x2000)), kNak);
  EXPECT_EQ(send(frame("1R12G4")), kNak);
}

TEST_F(Monitor, OtherOrdersAreTakenSilently) {
  enter_monitor();
  for (const char* o : {"1D ", "1E ", "1O ", "1W ", "1X ", "1TE"}) EXPECT_EQ(send(frame(o)), "") << o;
  EXPECT_TRUE(drive().in_monitor(1));
  // The application does not run: a parameter read is a read order of the
  // wrong shape to the monitor.
  EXPECT_EQ(read_param(1, 0), kNak);
  // Five digits are refused as well: the read order takes exactly four.
  EXPECT_EQ(send(frame("1R00000")), kNak);
}

// Order B starts the application at once, with no boot window to wait for.
TEST_F(Monitor, BootLeavesTheMonitor) {
  enter_monitor();
  EXPECT_EQ(send(frame("1B ")), "");
  EXPECT_FALSE(drive().in_monitor(1));
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);
}

TEST_F(Monitor, ResetInTheMonitorOpensTheBootWindowAgain) {
  enter_monitor();
  send(frame("1CH"));
  EXPECT_TRUE(drive().booting(1));
  EXPECT_EQ(send("MR"), kAck);
  // This time no "MR" follows the reset, so the window runs out and the application takes over.
  send(frame("1CH"));
  wait_ms(600);
  EXPECT_FALSE(drive().in_monitor(1));
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);
}

TEST_F(Monitor, AnswersOnlyItsOwnAxisOrTheBroadcast) {
  make(quick({1, 2}));
  // "MR" carries no address. Only axis 2 was reset, so only it has an open window and takes the
  // request.
  enter_monitor(2);
  EXPECT_EQ(send(frame("3V ")), "");
  EXPECT_EQ(send(frame("1V ")), "") << "axis 1 runs its application";
  EXPECT_EQ(send(frame("2V ")), frame("2V0501"));
  // Unlike the application, the monitor answers the broadcast address, and does so under its own
  // axis number.
  EXPECT_EQ(send(frame("0V ")), frame("2V0501"));
  EXPECT_EQ(value_of_answer(read_param(1, 0)), 3);
}

TEST_F(Monitor, CanStartInTheMonitor) {
  auto o = quick();
  o.start_in_monitor = true;
  make(o);
  EXPECT_TRUE(drive().in_monitor());
  EXPECT_EQ(send(frame("1V ")), frame("1V0501"));
  EXPECT_EQ(send("MR"), "") << "no boot window at power-on";
}

// The image is loaded before the reset and must survive it. Byte 0x80 is the first of block 1; an
// image that is not as large as the flash is rejected with an exception.
TEST_F(Monitor, FlashImageCanBeLoaded) {
  std::vector<uint8_t> image(drivesim::kFlashSize, 0xFF);
  image[0x80] = 0x42;
  drive().load_flash(1, image);
  enter_monitor();
  EXPECT_EQ(dump_data(send(read_order(1, 1)))[0], '\x42');
  EXPECT_THROW(drive().load_flash(1, std::vector<uint8_t>(100)), std::invalid_argument);
}

}  // namespace
}  // namespace drivesim_test
