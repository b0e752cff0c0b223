/*
 * Drives the serial link to the drives against a fake port, checking which bytes it sends and what
 * it makes of the bytes it receives. Incoming bytes go through receive() into the fake line;
 * readcom() then collects them as text, checks each frame and stores the value, the answering axis
 * and any echo. Outgoing orders pass through the port's transmit buffer and are read back with
 * sent(). Where timing matters, a test installs host.on_pump, which runs during the link's waits
 * and plays the line or the drives while the fake clock moves on. Screen checks go through a
 * LinkScreen fed from the link's reports.
 */
#include "configurator/drive_link.h"
#include "configurator/link_screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/configurator_serial/fake_serial_port.h"
#include "tests/support/test_host.h"

namespace configurator {
namespace {

// The checksum is the XOR of the bytes from STX through ETX and follows the ETX, so it never
// covers itself. For the body "1TE" it is 02^31^54^45^03 = 21 in hex, the last byte
// SpecialOrderIsTheTextInAFrame expects.
std::string frame_bytes(const std::string& body) {
  std::string f = "\x02" + body + "\x03";
  char x = 0;
  for (char c : f) x ^= c;
  return f + x;
}

// An answer as a drive sends it: STX axis 'R' parameter value ETX checksum.
std::string answer(int axis, int param, const std::string& hex4) {
  // Axis and parameter travel as one character each, offset by 0x30: axis 3 is '3' and parameter
  // 17 is 'A'. With four hex digits a frame has ten bytes, the digits at index 4 to 7, the ETX at
  // 8 and the checksum at 9. The tests that cut an answer with substr() rely on these positions.
  return frame_bytes(std::string(1, static_cast<char>(0x30 + axis)) + "R" +
                     std::string(1, static_cast<char>(0x30 + param)) + hex4);
}

class DriveLinkTest : public ::testing::Test {
 protected:
  // The results are checked with EXPECT because ASSERT macros return from the function and cannot
  // be used in a constructor.
  DriveLinkTest() {
    params.start_up();
    EXPECT_EQ(com.init_port(1, 96, 'n', 8, 1), 1);
    EXPECT_EQ(com.init_handl(1), 1);
    com.init_buffer_out(1);
    link.clear_receive_text();
  }

  void receive(const std::string& bytes) { line.port->receive(std::vector<uint8_t>(bytes.begin(), bytes.end())); }
  // Takes the bytes out of the transmitter, so each call gives only what was sent since the one
  // before.
  std::string sent() {
    const std::vector<uint8_t> out = line.port->drain_transmitter();
    return std::string(out.begin(), out.end());
  }

  // C++ builds members in the order they are declared, and link is made from the ones above it.
  // Moving one of those below link would hand it an object not yet constructed.
  testsupport::TestHost host;
  serialtest::FakeLine line;
  IbmCom com{line.opener()};
  TypeAhead keys{host};
  ParamTable params;
  Messages messages;
  // Tests change mode and axe_add after link has been built and expect it to follow, so the
  // context has to refer to these variables rather than copy them.
  int16_t mode = 1;
  int16_t axe_add = 1;
  int32_t delta_50ms = 1;
  DriveLink link{LinkContext{com, 1, host.clock, host, keys, params, mode, axe_add, delta_50ms}};
  // What the program shows of the link, drawn from what it reports.
  LinkScreen screen{host.console, messages};
  // take_echo() gives an echo out once, so a second call without a new answer in between draws
  // nothing.
  void readcom_and_echo() {
    link.readcom();
    if (std::optional<std::string> echo = link.take_echo()) screen.echo(*echo);
  }
};

// ---- readcom ---------------------------------------------------------------

TEST_F(DriveLinkTest, OneAnswerStoresItsValueAndNotesTheAxis) {
  const std::string a = answer(3, 5, "0064");
  receive(a);
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[5], 100);
  EXPECT_EQ(link.rx_last_axeadd(), 3);
  EXPECT_EQ(link.receive_text(), "") << "the checksum goes with its frame";
}

TEST_F(DriveLinkTest, NothingWaitingReturnsAtOnce) {
  EXPECT_EQ(link.readcom(), 0);
  EXPECT_EQ(link.rx_last_axeadd(), 0);
}

TEST_F(DriveLinkTest, TwoAnswersAtOnceAreStoredOldestFirst) {
  // Both answers name parameter 7, so the value left at the end shows the order in which they were
  // stored.
  receive(answer(1, 7, "0001") + answer(1, 7, "0002") );
  EXPECT_EQ(link.readcom(), 2);
  EXPECT_EQ(params.param_value[7], 2);
}

TEST_F(DriveLinkTest, SplitAnswerIsStoredWhenItsEtxArrives) {
  const std::string a = answer(1, 9, "1234");
  // Six bytes are STX, axis, 'R', parameter and two of the four digits. Nothing may be stored from
  // them, and they have to stay in the receive text for the rest to be joined on.
  receive(a.substr(0, 6));
  EXPECT_EQ(link.readcom(), 0);
  EXPECT_EQ(params.param_value[9], 0);
  EXPECT_EQ(link.receive_text(), a.substr(0, 6));
  receive(a.substr(6));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[9], 0x1234);
  // The checksum of the first is dropped with the next frame.
  receive(answer(1, 10, "0005"));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[10], 5);
}

TEST_F(DriveLinkTest, ReceivedNulBecomes0xFFAndCannotEndTheTextEarly) {
  const std::string a = answer(1, 4, "00FF");
  // The stray byte stands before the STX, so this also shows that a frame is still found behind
  // leading noise once its ETX and checksum are in.
  receive(std::string(1, '\0') + a.substr(0, 5));
  link.readcom();
  EXPECT_EQ(link.receive_text(), "\xFF" + a.substr(0, 5));
  receive(a.substr(5));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[4], 255);
}

TEST_F(DriveLinkTest, ValueCodings) {
  struct Case {
    std::string hex4;
    // Digits are read as 16-bit two's complement, so "8000" becomes -32768. Leading blanks and an
    // 0x prefix are accepted, and text without a leading digit stores 0 instead of leaving the old
    // value.
    int16_t value;
  } cases[] = {{"FFFF", -1}, {"ffff", -1}, {"7FFF", 32767}, {"8000", -32768}, {"00aB", 0xAB},
               {"12G4", 0x12} /* stops at the first non-digit */, {"ZZZZ", 0}, {" 0x1", 1}};
  for (const auto& c : cases) {
    // Preset to a value no case expects, so that an answer which stored nothing cannot pass on the
    // result of the case before.
    params.param_value[6] = 999;
    receive(answer(1, 6, c.hex4));
    EXPECT_EQ(link.readcom(), 1) << c.hex4;
    EXPECT_EQ(params.param_value[6], c.value) << c.hex4;
  }
}

// The XOR of STX..ETX against the byte after the ETX.
TEST_F(DriveLinkTest, AnswerWithAWrongChecksumCountsAsNotReceived) {
  struct Case {
    const char* what;
    // Flipping 0x02 gives the checksum a sender would get by leaving the STX (0x02) out of the
    // XOR.
    uint8_t flip;  // XOR-ed into the checksum byte
  } cases[] = {{"one bit", 0x01}, {"the top bit", 0x80}, {"every bit", 0xFF}, {"computed without the STX", 0x02}};
  for (const auto& c : cases) {
    for (int16_t m : {0, 1}) {
      mode = m;  // offline too: no echo of what was not received
      params.param_value[2] = 999;
      host.console.gotoxy(1, 23);
      host.console.clreol();
      std::string a = answer(4, 2, "0010");
      a.back() = static_cast<char>(a.back() ^ c.flip);
      const unsigned bad_before = link.bad_checksums();
      receive(a);
      // The return value counts frames taken out of the text, not values stored, so a rejected
      // frame still counts as 1.
      EXPECT_EQ(link.readcom(), 1) << c.what;
      EXPECT_EQ(params.param_value[2], 999) << c.what;
      EXPECT_EQ(link.rx_last_axeadd(), 0) << c.what << ": the axis is not noted";
      EXPECT_EQ(link.take_echo(), std::nullopt) << c.what;
      EXPECT_EQ(link.bad_checksums(), bad_before + 1) << c.what;
      EXPECT_EQ(link.receive_text(), "") << c.what << ": the frame and its checksum are gone";
    }
  }
  // Four flips in two modes make eight bad frames with no good one between them. The good answer
  // that follows resets this run but leaves the total at 8.
  EXPECT_EQ(link.bad_checksums_in_a_row(), 8u);
  receive(answer(4, 2, "0010"));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[2], 16) << "the next read of the parameter is taken";
  EXPECT_EQ(link.rx_last_axeadd(), 4);
  EXPECT_EQ(link.bad_checksums_in_a_row(), 0u) << "a good answer ends the run";
  EXPECT_EQ(link.bad_checksums(), 8u);
}

TEST_F(DriveLinkTest, AnswerWaitsForItsChecksum) {
  const std::string a = answer(1, 9, "1234");
  receive(a.substr(0, 9));  // through the ETX
  EXPECT_EQ(link.readcom(), 0);
  EXPECT_EQ(params.param_value[9], 0);
  EXPECT_EQ(link.receive_text(), a.substr(0, 9)) << "kept whole for the next call";
  EXPECT_EQ(link.readcom(), 0) << "nothing new: it still waits";
  receive(a.substr(9));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[9], 0x1234);
  EXPECT_EQ(link.bad_checksums(), 0u);
}

// An answer of axis 1 with the checksum `chk`, found by trying parameters and
// values; `param` is set to its parameter.
std::string answer_with_checksum(uint8_t chk, int& param) {
  // The loop counts in the caller's variable, so param holds the matching parameter on return. It
  // stops one short of the last so that the caller can use param + 1 for a second answer.
  for (param = 0; param < kParamCount - 1; ++param) {
    // Steps of 0x111 change several digits at a time and reach 0xFFF0, the last step below
    // 0x10000. That varies the XOR without trying all 65536 values.
    for (int v = 0; v < 0x10000; v += 0x111) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "%04X", v);
      const std::string a = answer(1, param, hex);
      if (static_cast<uint8_t>(a.back()) == chk) return a;
    }
  }
  // An empty string means no combination gave this checksum; the caller has to test for it before
  // cutting the answer up.
  return "";
}

TEST_F(DriveLinkTest, ChecksumThatLooksLikeAControlByte) {
  struct Case {
    const char* what;
    uint8_t chk;
  } cases[] = {{"ETX", 0x03}, {"STX", 0x02}, {"NUL, taken in as 0xFF", 0x00}, {"0xFF", 0xFF}};
  for (const auto& c : cases) {
    int p = 0;
    const std::string odd = answer_with_checksum(c.chk, p);
    ASSERT_FALSE(odd.empty()) << c.what;
    const int next = p + 1;
    const unsigned bad_before = link.bad_checksums();
    // Together, and with the first one's checksum arriving on its own.
    for (const size_t split : {odd.size() + 10, odd.size() - 1, odd.size()}) {
      params.param_value[p] = params.param_value[next] = 0;
      const std::string both = odd + answer(1, next, "0321");
      receive(both.substr(0, split));
      link.readcom();
      if (split < both.size()) receive(both.substr(split));
      link.readcom();
      // The expected value is worked out from the four digits of the answer that was found, and
      // narrowed to 16 bits as the stored values are.
      EXPECT_EQ(params.param_value[p], static_cast<int16_t>(std::strtol(odd.substr(4, 4).c_str(), nullptr, 16)))
          << c.what << " split at " << split;
      EXPECT_EQ(params.param_value[next], 0x321) << c.what << " split at " << split << ": the next answer is not lost";
      EXPECT_EQ(link.receive_text(), "") << c.what << " split at " << split;
    }
    EXPECT_EQ(link.bad_checksums(), bad_before) << c.what;
  }
}

TEST_F(DriveLinkTest, AnswerWhoseChecksumWasLostDoesNotTakeTheNextWithIt) {
  const std::string a = answer(1, 5, "0005");
  // Nine bytes end at the ETX, so the byte in the checksum's place is 0x02, where 0x52 would be
  // right. The first frame is rejected, but that 0x02 must stay in the text, or the second answer
  // would lose its start.
  receive(a.substr(0, 9) + answer(1, 6, "0006"));
  EXPECT_EQ(link.readcom(), 2);
  EXPECT_EQ(params.param_value[5], 0) << "its checksum is the next answer's STX";
  EXPECT_EQ(params.param_value[6], 6);
  EXPECT_EQ(link.bad_checksums(), 1u);
}

TEST_F(DriveLinkTest, AnswerFromAnotherAxisStoresItsValue) {
  receive(answer(7, 3, "0003"));
  link.readcom();
  EXPECT_EQ(params.param_value[3], 3);
  EXPECT_EQ(link.rx_last_axeadd(), 7);
}

TEST_F(DriveLinkTest, ParameterCharacterBelowZeroIsConsumedAndStoresNothing) {
  // '/' is 0x2F, one below '0', which would give parameter -1. The frame is counted as taken, and
  // the loop below shows that no other parameter was written in its place.
  const std::string odd = frame_bytes(std::string("1R") + '/' + "0042");
  receive(odd + answer(1, 0, "0001"));
  EXPECT_EQ(link.readcom(), 2);
  EXPECT_EQ(params.param_value[0], 1);
  for (int p = 1; p < kParamCount; ++p) ASSERT_EQ(params.param_value[p], 0) << p;
}

TEST_F(DriveLinkTest, TheHighestParameterCharacterReaches207) {
  // 0xFF - 0x30 = 207 only if the character is read as unsigned; as a signed char it would come
  // out as -49.
  receive(frame_bytes(std::string("1R") + '\xFF' + "0207"));
  link.readcom();
  EXPECT_EQ(params.param_value[207], 0x207);
}

TEST_F(DriveLinkTest, NoiseIsDroppedWithTheEtxThatEndsIt) {
  receive("garbage\x03" + std::string("\x02xx\x03") + answer(1, 8, "0008"));
  // Each ETX ends one piece, which makes three: the text without an STX, the short frame and the
  // real answer. Neither of the first two has a checksum, and the STX that follows each is left
  // for the next piece.
  EXPECT_EQ(link.readcom(), 3);
  EXPECT_EQ(params.param_value[8], 8);
}

std::string answers(int first, int n) {
  std::string all;
  for (int p = first; p < first + n; ++p) {
    const std::string a = answer(1, p, "1000");
    // Checked for each answer because the expected counts below assume one ETX in every ten bytes.
    EXPECT_NE(a.back(), '\x03') << "a checksum equal to ETX would change the trim";
    all += a;
  }
  return all;
}

TEST_F(DriveLinkTest, TwentyAnswersAtOnceAreAllStored) {
  // Twenty answers of ten bytes make 200 characters, the most the text keeps. One answer more
  // makes 210, and the next test shows the oldest being given up.
  receive(answers(0, 20));
  EXPECT_EQ(link.readcom(), 20);
  for (int p = 0; p < 20; ++p) EXPECT_EQ(params.param_value[p], 0x1000) << p;
}

TEST_F(DriveLinkTest, TwentyOneAnswersLoseTheTwoOldestToTheTrim) {
  receive(answers(0, 21));
  EXPECT_EQ(link.readcom(), 19);
  EXPECT_EQ(params.param_value[0], 0);
  EXPECT_EQ(params.param_value[1], 0);
  for (int p = 2; p < 21; ++p) EXPECT_EQ(params.param_value[p], 0x1000) << p;
}

TEST_F(DriveLinkTest, TextWithoutEtxIsKeptUpTo200AndEmptiedBeyond) {
  receive(std::string(200, 'x'));
  link.readcom();
  EXPECT_EQ(link.receive_text().size(), 200u);
  receive("x");
  link.readcom();
  EXPECT_EQ(link.receive_text(), "");
}

TEST_F(DriveLinkTest, MoreThanTheReceiveTextHoldsWaitsInThePort) {
  // 1199 characters fit; the 101 left over and the answer follow in the next call.
  receive(std::string(1300, 'x') + answer(1, 12, "0C0C"));
  link.readcom();
  EXPECT_TRUE(link.bytes_waiting());
  // The 1199 characters have no ETX and exceed 200, so they are emptied. The second call then
  // starts with 101 + 10 = 111 characters, few enough for the answer to survive.
  EXPECT_EQ(params.param_value[12], 0);
  link.readcom();
  EXPECT_FALSE(link.bytes_waiting());
  EXPECT_EQ(params.param_value[12], 0x0C0C);
}

TEST_F(DriveLinkTest, ReceiveErrorEndsTheCallAndTheRestWaits) {
  receive(answer(1, 1, "0011"));
  line.pending_errors.framing = 1;
  EXPECT_EQ(link.readcom(), 0);
  EXPECT_EQ(params.param_value[1], 0);
  // The faulty (oldest) byte, the STX, is gone: this frame cannot be taken.
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[1], 0);
  receive(answer(1, 1, "0011"));
  EXPECT_EQ(link.readcom(), 1);
  EXPECT_EQ(params.param_value[1], 0x11);
}

TEST_F(DriveLinkTest, OfflineEachAnswerIsEchoedOnRow23) {
  host.console.gotoxy(1, 23);
  host.console.textattr(0x1E);
  // Forty blanks lay down attribute 0x1E, and the current attribute then goes back to 0x07. The
  // echo is drawn with 0x07 current, so finding 0x1E afterwards proves that it wrote characters
  // only.
  host.console.cprintf("%-40s", "");
  host.console.textattr(0x07);
  mode = 0;
  receive(answer(2, 5, "0064"));
  readcom_and_echo();
  EXPECT_EQ(host.text_at(1, 23, 12), " *2R50064*  ");
  EXPECT_EQ(host.attr_at(2, 23), 0x1E) << "plain output keeps the cells' attributes";
  receive(answer(1, 17, "ABCD"));
  readcom_and_echo();
  EXPECT_EQ(host.text_at(2, 23, 9), "*1RAABCD*") << "overwrites the previous echo";
  receive(answer(3, 1, "0001") + answer(4, 2, "0002"));
  // readcom() is called directly here, not through the helper, so that take_echo() can be looked
  // at twice.
  EXPECT_EQ(link.readcom(), 2);
  EXPECT_EQ(link.take_echo(), "4R20002") << "of answers taken together, the last is echoed over the others";
  EXPECT_EQ(link.take_echo(), std::nullopt) << "once";
  EXPECT_EQ(params.param_value[17], static_cast<int16_t>(0xABCD));

  mode = 1;
  host.console.gotoxy(1, 23);
  host.console.clreol();
  receive(answer(1, 5, "0001"));
  readcom_and_echo();
  EXPECT_EQ(host.row(23), std::string(80, ' ')) << "no echo while online";
}

TEST_F(DriveLinkTest, OfflineEchoShowsEveryByteAsItself) {
  mode = 0;
  host.console.gotoxy(1, 24);
  host.console.cprintf("row 24");
  // A line feed, a CR, a tab, a bell and a backspace in an answer's seven characters.
  receive(frame_bytes("1\n\r\t\a\bA"));
  readcom_and_echo();
  EXPECT_EQ(host.text_at(2, 23, 9), "*1\n\r\t\a\bA*");
  EXPECT_EQ(host.text_at(1, 24, 8), "row 24  ") << "no line break";
  EXPECT_EQ(host.console.bell_count(), 0u);
}

// ---- sending -----------------------------------------------------------------

TEST_F(DriveLinkTest, WriteOnlineIsFollowedByItsReadBack) {
  link.send_order_data(1, 'W', 5, 100);
  // The write has ten bytes, with 100 sent as "0064". The read-back has six, since it carries no
  // value: STX, axis, 'R', parameter, ETX and checksum.
  EXPECT_EQ(sent(), "\x02\x31\x57\x35\x30\x30\x36\x34\x03\x50"
                    "\x02\x31\x52\x35\x03\x57");
}

TEST_F(DriveLinkTest, ReadBackRule) {
  struct Case {
    const char* what;
    int16_t mode;
    int axis;
    int order;
    // 16 bytes are the ten of the order plus the six of a read-back; 10 mean the order went out
    // alone. The plain read also has ten, as send_order_data() puts the four digits into every
    // order.
    size_t bytes;
  } cases[] = {
      {"write online", 1, 1, 'W', 16},    {"write offline", 0, 3, 'W', 16},
      {"write in the bulk send", 2, 1, 'W', 10}, {"write to axis 0", 1, 0, 'W', 10},
      {"read", 1, 1, 'R', 10},            {"status order", 3, 1, 'P', 10},
  };
  for (const auto& c : cases) {
    mode = c.mode;
    link.send_order_data(c.axis, c.order, 20, 7);
    const std::string out = sent();
    EXPECT_EQ(out.size(), c.bytes) << c.what;
    if (c.bytes == 16) {
      // Parameter 20 is sent as 0x30 + 20 = 0x44, the character 'D'.
      EXPECT_EQ(out.substr(10), frame_bytes(std::string(1, static_cast<char>(0x30 + c.axis)) + "RD")) << c.what;
    }
  }
}

TEST_F(DriveLinkTest, SpecialOrderIsTheTextInAFrame) {
  link.send_special_order("1TE");
  EXPECT_EQ(sent(), "\x02\x31\x54\x45\x03\x21");
}

TEST_F(DriveLinkTest, FrameThatFitsIsQueuedWithoutWaiting) {
  host.clock.set(1000);
  link.send_order(1, 'T', 'D');
  EXPECT_EQ(host.clock.now(), 1000);
  EXPECT_EQ(com.out_buffer(1).char_count(), 6);
}

TEST_F(DriveLinkTest, FullBufferOneRetryPastTheNextTickThenTheFrameIsLost) {
  // The buffer takes 80 bytes, as the tests below show, so 78 leave no room for the six of an
  // order. A frame goes in whole or not at all, since a part of one would spoil the next.
  const std::vector<uint8_t> filler(78, 'f');
  ASSERT_EQ(com.putsi_com(1, filler.data(), 78), 1);
  host.clock.set(500);
  link.send_order(1, 'T', 'D');
  // With the clock at 500 the count has to pass 501, so the wait ends at 502. That makes it longer
  // than one full tick wherever within a tick it began.
  EXPECT_EQ(host.clock.now(), 502) << "the tick count must pass now + 1";
  EXPECT_EQ(sent(), std::string(78, 'f')) << "nothing of the frame was queued";
}

TEST_F(DriveLinkTest, RetryAtTheWrapOfTheTickCount) {
  const std::vector<uint8_t> filler(80, 'f');
  ASSERT_EQ(com.putsi_com(1, filler.data(), 80), 1);
  host.clock.set(INT32_MAX);
  link.send_order(1, 'T', 'D');
  // Here now + 1 wraps to INT32_MIN, and the first count past it is INT32_MIN + 1. A plain signed
  // comparison would find INT32_MAX already greater than the target and not wait at all.
  EXPECT_EQ(host.clock.now(), INT32_MIN + 1);
}

TEST_F(DriveLinkTest, RetrySucceedsWhenTheLineDrainedMeanwhile) {
  const std::vector<uint8_t> filler(80, 'f');
  ASSERT_EQ(com.putsi_com(1, filler.data(), 80), 1);
  std::string on_line;
  host.on_pump = [&] {
    // Nothing leaves until the first tick has passed, so the first attempt meets a full buffer.
    // Returning false reports no news, and the wait runs its full length.
    if (host.clock.now() > 0) on_line += sent();
    return false;
  };
  link.send_order(1, 'T', 'E');
  on_line += sent();
  EXPECT_EQ(on_line, std::string(80, 'f') + "\x02\x31\x54\x45\x03\x21");
}

// The wait for the retry ends as soon as the line has taken enough from the
// buffer: the frame follows the bytes before it instead of waiting out the
// tick while the line stands idle.
TEST_F(DriveLinkTest, RetryGoesAsSoonAsTheLineHasMadeRoom) {
  const std::vector<uint8_t> filler(80, 'f');
  ASSERT_EQ(com.putsi_com(1, filler.data(), 80), 1);
  host.clock.set(500);
  std::string on_line;
  host.on_pump = [&] {
    if (host.clock.now() == 500) return false;
    // Fourteen bytes leave 66 in the buffer, and 66 + 6 = 72 fits. Returning true ends the sleep,
    // so the retry is made at 501 and not at 502.
    const std::vector<uint8_t> burst = line.port->drain_transmitter(14);
    on_line.append(burst.begin(), burst.end());
    return !burst.empty();  // room made: news for the program
  };
  link.send_order(1, 'T', 'E');
  EXPECT_EQ(host.clock.now(), 501) << "queued within the tick, not after it";
  on_line += sent();
  EXPECT_EQ(on_line, std::string(80, 'f') + "\x02\x31\x54\x45\x03\x21");
}

TEST_F(DriveLinkTest, KeyTypedDuringTheRetryWaitIsKeptForLater) {
  const std::vector<uint8_t> filler(80, 'f');
  ASSERT_EQ(com.putsi_com(1, filler.data(), 80), 1);
  host.press('7');
  host.press('8', 1);
  link.send_order(1, 'T', 'E');  // would never end if a waiting key ended every sleep
  // The host's queue is empty because the wait moved the keys into the type-ahead, from which
  // getkey() returns them in the order typed.
  EXPECT_EQ(host.keys_left(), 0u);
  EXPECT_EQ(platform::getkey(keys), '7');
  EXPECT_EQ(platform::getkey(keys), '8');
  EXPECT_EQ(keys.peek(), 0);
}

// ---- the axis scan and the indicator ----------------------------------------

class ScanTest : public DriveLinkTest {
 protected:
  // Axes in `answering` answer the scan's read at once; `late` answers only
  // while the next axis is being asked.
  void drive(std::set<int> answering, int late = 0) {
    // The sets are captured by value because the function runs during the scan, long after drive()
    // has returned.
    host.on_pump = [this, answering, late] {
      const std::string out = sent();
      bool delivered = false;
      for (size_t i = 0; i + 6 <= out.size(); i += 6) {
        const int axis = out[i + 1] - 0x30;
        // Axis 5 answers with a value of its own, so the parameter shows whose answer was stored
        // last. The late answer is queued after the asked axis's own and carries a third value.
        if (answering.count(axis)) receive(answer(axis, 16, axis == 5 ? "0050" : "0020"));
        if (late && axis == late + 1) receive(answer(late, 16, "0099"));
        delivered = delivered || answering.count(axis) || (late && axis == late + 1);
        asked.push_back(axis);
      }
      return delivered;
    };
  }
  // Each mark is five columns wide: axis 1 starts at column 5, axis 15 at column 75.
  std::string mark(int axis) const { return host.text_at(5 + 5 * (axis - 1), 24, 5); }
  // The scan as F4 shows it; `told` gets the axes in the order reported.
  void scan() {
    // The heading has to come first, and the marks have to follow in axis order: scan_mark() gets
    // no axis number, only whether it answered.
    screen.scan_heading();
    link.search_activ_add([this](int axis, bool answered) {
      told.push_back(axis);
      screen.scan_mark(answered);
    });
  }
  std::vector<int> asked, told;
};

TEST_F(ScanTest, MarksTheAxesThatAnswer) {
  drive({2, 5});
  scan();
  std::vector<int> all(15);
  for (int k = 0; k < 15; ++k) all[k] = k + 1;
  EXPECT_EQ(asked, all);
  EXPECT_EQ(told, all) << "each axis reported once its wait is over";
  EXPECT_EQ(host.row(23), messages.msg_scan);
  EXPECT_EQ(host.attr_at(1, 23), 0x70);
  EXPECT_EQ(host.attr_at(80, 23), 0x70);
  for (int k = 1; k <= 15; ++k) {
    const bool on = k == 2 || k == 5;
    EXPECT_EQ(mark(k), on ? " on  " : " off ") << k;
    EXPECT_EQ(host.attr_at(5 + 5 * (k - 1), 24), on ? 0x78 : 0x07) << k;
  }
  EXPECT_EQ(params.param_value[16], 0x50) << "the last answering axis's value";
  EXPECT_EQ(host.console.gettextinfo().attribute, 0x07);
}

TEST_F(ScanTest, LateAnswerMarksNeitherItsAxisNorTheNext) {
  drive({}, 3);
  scan();
  // Axis 3's value is stored when it arrives, but by then axis 4 is being asked. An answer turns a
  // mark on only if it comes from the axis whose wait is running.
  EXPECT_EQ(mark(3), " off ");
  EXPECT_EQ(mark(4), " off ");
  EXPECT_EQ(params.param_value[16], 0x99);
}

// Axis 3's answer comes in axis 4's wait, behind axis 4's own.
TEST_F(ScanTest, AxisThatAnswersInItsWaitIsOnWhateverComesAfter) {
  // Both answers can be taken in one readcom() call, after which the last noted axis is 3. Judging
  // axis 4 by that alone would mark it off.
  drive({4}, 3);
  scan();
  EXPECT_EQ(mark(3), " off ");
  EXPECT_EQ(mark(4), " on  ");
  EXPECT_EQ(params.param_value[16], 0x99) << "the last answer taken";
}

// A drive that has fallen behind answers the orders on the line before the
// scan first, two a tick, axis 2's six reads of the page cycle among them.
TEST_F(ScanTest, AnswersOwedBeforeTheScanAreLetInBeforeAxis1IsAsked) {
  for (int p = 0; p < 6; ++p) link.send_order_data(2, 'R', p, 0);
  std::vector<std::string> owed;
  int32_t served = host.clock.now();
  host.on_pump = [&] {
    const std::string out = sent();
    // Index 4 tells the two kinds of order apart: it is the ETX in a six-byte read and the first
    // digit in a ten-byte order.
    for (size_t i = 0; i < out.size(); i += out[i + 4] == '\x03' ? 6 : 10) {
      const int axis = out[i + 1] - 0x30, param = static_cast<uint8_t>(out[i + 3]) - 0x30;
      if (axis == 1 || axis == 2) owed.push_back(answer(axis, param, "0001"));
      asked.push_back(axis);
    }
    bool delivered = false;
    // Two answers for each tick passed since the last call, oldest first, so the six owed ones
    // need three ticks. If axis 1 were asked at once, its answer would come behind them, after its
    // two-tick wait was over.
    for (; served != host.clock.now(); ++served)
      for (int n = 0; n < 2 && !owed.empty(); ++n) {
        receive(owed.front());
        owed.erase(owed.begin());
        delivered = true;
      }
    return delivered;
  };
  scan();
  for (int k = 1; k <= 15; ++k) EXPECT_EQ(mark(k), k <= 2 ? " on  " : " off ") << k;
  EXPECT_EQ(asked.size(), 6u + 15u);
}

TEST_F(ScanTest, EachAxisWaitsPastTheNextTick) {
  drive({});
  host.clock.set(100);
  scan();
  // Each of the 15 waits has to pass the tick after the one it starts in, as in the retry, which
  // takes at least two ticks for every silent axis.
  EXPECT_GE(host.clock.now(), 100 + 15 * 2);
}

TEST_F(ScanTest, OrderQueuedBehindAFullBufferIsWaitedForFromWhenItLeaves) {
  // F4 pressed with seven of the page cycle's reads of axis 3 in the buffer:
  // the scan's order still fits behind them.
  for (int p = 0; p < 7; ++p) link.send_order_data(3, 'R', p, 0);
  ASSERT_EQ(com.out_buffer(1).char_count(), 70);
  // The line carries 27 bytes a tick, half of what 9600 bit/s carries: the
  // test host's waits last two whole ticks, so this is the shortest real
  // wait, of just over one tick. Axes 1 and 3 answer each read as soon as it
  // has arrived.
  int32_t moved_to = host.clock.now();
  std::string order;
  host.on_pump = [&] {
    bool delivered = false;
    // At 27 bytes a tick, the 70 waiting bytes need three ticks, and axis 1's order ends at byte
    // 76, within the third. A wait counted from the moment of queueing would be over before the
    // order had left.
    for (; moved_to != host.clock.now(); ++moved_to) {
      for (int i = 0; i < 27; ++i) {
        const std::optional<uint8_t> b = com.out_buffer(1).fetch_for_transmit();
        if (!b) break;
        order.push_back(static_cast<char>(*b));
        // Complete with the checksum after its ETX (no other byte of an order is 0x03).
        if (order.size() < 2 || order[order.size() - 2] != '\x03') continue;
        const int axis = order[1] - 0x30, param = static_cast<uint8_t>(order[3]) - 0x30;
        if (axis == 1 || axis == 3) {
          receive(answer(axis, param, "0001"));
          delivered = true;
        }
        asked.push_back(axis);
        order.clear();
      }
    }
    return delivered;
  };
  scan();
  for (int k = 1; k <= 15; ++k) EXPECT_EQ(mark(k), k == 1 || k == 3 ? " on  " : " off ") << k;
  EXPECT_EQ(asked.size(), 7u + 15u) << "every order left";
}

TEST_F(DriveLinkTest, IndicatorFollowsTheSelectedAxisAndRedrawsOnlyOnChange) {
  screen.connection(link.connection_check());  // nothing answered yet: the first call always draws
  EXPECT_EQ(host.text_at(20, 2, 11), "no connect ");
  EXPECT_EQ(screen.flag_connect(), 0);
  // A new link notes axis 0; the check leaves kNoAnswer in its place when nothing has answered.
  // The steps below therefore receive a fresh answer before each check.
  EXPECT_EQ(link.rx_last_axeadd(), DriveLink::kNoAnswer);

  receive(answer(1, 0, "0000"));
  link.readcom();
  screen.connection(link.connection_check());
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ");
  EXPECT_EQ(screen.flag_connect(), 1);

  // The marker overwrites the indicator behind the screen's back, so it survives only if the next
  // call draws nothing.
  host.console.gotoxy(20, 2);
  host.console.cprintf("###########");
  receive(answer(1, 0, "0000"));
  link.readcom();
  screen.connection(link.connection_check());
  EXPECT_EQ(host.text_at(20, 2, 11), "###########") << "unchanged state is not redrawn";

  receive(answer(2, 0, "0000"));
  link.readcom();
  screen.connection(link.connection_check());
  EXPECT_EQ(host.text_at(20, 2, 11), "no connect ") << "an answer from another axis";

  // The selected axis changes under the running link. Answers of axis 1 and then axis 2 arrive
  // together, and only the later one matches the new selection.
  axe_add = 2;
  receive(answer(1, 0, "0000") + answer(2, 0, "0000"));
  link.readcom();
  screen.connection(link.connection_check());
  EXPECT_EQ(host.text_at(20, 2, 11), "connected  ") << "the most recent answer counts";
}

}  // namespace
}  // namespace configurator
