// The orders to the monitor and the reading of its replies, as the operator
// gives them with "R", "V", "M" and the single-order letters.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tests/flashprog/tarn_harness.h"

namespace tarntest {
namespace {

// Types commands into a whole TARN program and checks both ends: the orders and block reads the
// fake monitor received, and the text on the screen. Keys are scripted before run, and a second
// run on the same harness carries on with the state the first one left, such as the next block
// number. Replies are bent through the monitor's fields to reach the error messages. all_text
// joins the 25 rows without adding line breaks, for messages looked for anywhere on the screen;
// tests that care about line ends use t.screen().
std::string all_text(const TarnHarness& t) {
  std::string s;
  for (int r = 1; r <= 25; ++r) s += t.host.row(r);
  return s;
}

// STX, address '1', the body, ETX and the XOR checksum.
std::string order(const std::string& body) {
  std::string f = std::string("\x02" "1") + body + "\x03";
  uint8_t sum = 0;
  // STX and ETX count in the sum as well. For "V " the bytes 02 31 56 20 03 give 46 hex.
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(sum);
}


// The answer is what the operator types, without the Enter; block is the 16-bit number the monitor
// must then be asked for.
struct QuestionCase {
  const char* name;
  const char* answer;
  uint16_t block;
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }
class ReadQuestion : public testing::TestWithParam<QuestionCase> {};

TEST_P(ReadQuestion, AsksForTheBlock) {
  TarnHarness t;
  t.host.press('R');
  t.host.press_text(std::string(GetParam().answer) + "\r");
  t.run();
  EXPECT_EQ(t.monitor.reads, std::vector<uint16_t>{GetParam().block});
}

// The prefix picks the base: 0x or 0X is hex, a leading 0 octal, so 040 is 4 * 8 = 32, and
// anything else decimal, where "A0" has no digit to start with and gives 0. Larger numbers lose
// their upper bits: 65537 - 65536 = 1. The case names become part of the test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadQuestion,
    testing::Values(QuestionCase{"hex_0x20", "0x20", 32}, QuestionCase{"hex_upper_0X20", "0X20", 32},
                    QuestionCase{"octal_040", "040", 32}, QuestionCase{"decimal_20", "20", 20},
                    QuestionCase{"letter_first_reads_0", "A0", 0}, QuestionCase{"above_0xFFFF_keeps_low_16_bits", "65537", 1},
                    QuestionCase{"one_more_than_0xFFFF_is_0", "0x10000", 0}, QuestionCase{"empty_keeps_default_0", "", 0}),
    [](const testing::TestParamInfo<QuestionCase>& i) { return std::string(i.param.name); });

TEST(ReadBloc, QuestionShowsTheDefaultInFiveHexDigits) {
  TarnHarness t;
  t.host.press('R');
  t.host.press_text("0x1a\r");
  t.run();
  EXPECT_NE(t.screen().find(" Enter new bloc address (dec. or 0x..) default = 00000 : 0x1a"), std::string::npos)
      << t.screen();
  t.host.press('R');
  // An empty answer takes the default, which the first read moved on from 1A to 1B.
  t.host.press_text("\r");
  t.run();
  EXPECT_NE(t.screen().find("default = 0001B :"), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.reads, (std::vector<uint16_t>{0x1A, 0x1B}));
}

TEST(ReadBloc, AfterBlockFFFFTheDefaultIs10000AndAsksForBlock0) {
  TarnHarness t;
  t.host.press('R');
  t.host.press_text("0xFFFF\r");
  t.host.press('R');
  t.host.press_text("\r");
  t.run();
  // The next number is kept wider than 16 bits, so FFFF + 1 shows as 10000, while the order
  // carries only the low 16 bits, 0000.
  EXPECT_NE(t.screen().find("default = 10000 :"), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.reads, (std::vector<uint16_t>{0xFFFF, 0x0000}));
}

TEST(ReadBloc, EnterReadsTheNextBlockWithoutTheQuestion) {
  TarnHarness t;
  t.host.press('R');
  t.host.press_text("7\r");
  // Enter in place of a command letter reads on from the last block, here 7 + 1 = 8, and leaves 9
  // as the next number.
  t.host.press(platform::key::kEnter);
  t.run();
  // A question would have waited for an answer that is not scripted.
  EXPECT_EQ(t.monitor.reads, (std::vector<uint16_t>{7, 8}));
  EXPECT_NE(t.screen().find("Bloc number : 0008"), std::string::npos) << t.screen();
  EXPECT_EQ(t.tarn.state().bloc_nr, 9u);
}

TEST(ReadBloc, ShowsTheBlockAsReceived) {
  TarnHarness t;
  // Block 3 starts at 3 * 128 = 384. Each byte holds its own offset, so a shifted or missing byte
  // shows up in the rows checked below.
  for (int i = 0; i < 128; ++i) t.monitor.flash[3 * 128 + i] = static_cast<uint8_t>(i);
  t.host.press('R');
  t.host.press_text("3\r");
  t.run();
  std::string s = t.screen();
  EXPECT_NE(s.find("Bloc number : 0003\n"), std::string::npos) << s;
  // The line breaks on both sides prove that a row holds exactly sixteen bytes.
  EXPECT_NE(s.find("\n 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"), std::string::npos) << s;
  EXPECT_NE(s.find("\n 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F\n"), std::string::npos) << s;
}

TEST(ReadBloc, NoResponseShowsOnlyTheMessage) {
  TarnHarness t;
  t.monitor.answer_reads = false;
  t.host.press('R');
  t.host.press_text("3\r");
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       no response from TARN !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("Bloc number"), std::string::npos);
  // One read only: the order is not repeated when no answer comes.
  EXPECT_EQ(t.monitor.reads.size(), 1u);
}

// The wait for the first reply byte looks at the ring and the clock only: a
// key typed ahead neither ends it nor keeps it from sleeping, and runs as the
// next command.
TEST(ReadBloc, KeyTypedAheadWaitsWhileTheFirstReplyByteIsWaitedFor) {
  TarnHarness t;
  t.monitor.answer_reads = false;
  t.host.press('R');
  t.host.press_text("3\rX");
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       no response from TARN !!!"), std::string::npos) << t.screen();
  EXPECT_NE(s.find("TARN> X :         > Invalid command!"), std::string::npos) << t.screen();
  EXPECT_GE(t.host.clock.now(), 2) << "the one to two ticks were waited";
}

TEST(ReadBloc, ReplyWithoutEtxWaitsForAKeyThatThenRunsAsCommand) {
  TarnHarness t;
  // The first byte does arrive, so this is not the "no response" case; but without an ETX the
  // reply never counts as finished, and only the key at tick 200 ends the wait.
  t.monitor.read_reply = [](uint16_t) -> std::optional<std::string> { return std::string("\x02" "1R0003FFFF"); };
  t.host.press('R');
  t.host.press_text("3\r");
  t.host.press('X', 200);
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       user abort !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("Bloc number"), std::string::npos);
  EXPECT_NE(s.find("TARN> X :         > Invalid command!"), std::string::npos) << "the key ran as the next command";
}

TEST(ReadBloc, ShortReplyIsReportedAndNothingReadPastIt) {
  TarnHarness t;
  // The ETX ends the wait, so the length check has to catch this one: after the block number come
  // just four characters, far too few for 128 bytes.
  t.monitor.read_reply = [](uint16_t) -> std::optional<std::string> { return std::string("\x02" "1R0003FFFF\x03" "z"); };
  t.host.press('R');
  t.host.press_text("3\r");
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       incomplete reply from TARN !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("Bloc number"), std::string::npos);
}

TEST(ReadBloc, ReplyWithoutStxIsReported) {
  TarnHarness t;
  // The ETX ends the wait here too, but there is no STX from which the reply could be read.
  t.monitor.read_reply = [](uint16_t) -> std::optional<std::string> { return std::string("garbage\x03"); };
  t.host.press('R');
  t.host.press_text("3\r");
  t.run();
  EXPECT_NE(all_text(t).find("       incomplete reply from TARN !!!"), std::string::npos) << t.screen();
}

TEST(ReadVersion, ShowsTheMonitorVersion) {
  TarnHarness t;
  t.host.press('V');
  t.run();
  EXPECT_NE(t.screen().find("TARN> V : Monitor version: 0501\n"), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.frames, std::vector<std::string>{order("V ")});
}

TEST(ReadVersion, NoResponseShowsOnlyTheMessage) {
  TarnHarness t;
  t.monitor.answer_version = false;
  t.host.press('V');
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       no response from TARN !!!"), std::string::npos);
  EXPECT_EQ(s.find("Monitor version"), std::string::npos);
}

TEST(ReadVersion, ShortVersionIsReported) {
  TarnHarness t;
  // Two characters where a full version such as 0501 has four; the part that did arrive must not
  // be shown.
  t.monitor.version = "05";
  t.host.press('V');
  t.run();
  std::string s = all_text(t);
  EXPECT_NE(s.find("       incomplete reply from TARN !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(s.find("Monitor version"), std::string::npos);
}

TEST(ReadVersion, BytesInFrontOfTheStxAreSkipped) {
  TarnHarness t;
  // The reader has to search for the STX and not expect it as the first byte in the ring.
  t.monitor.version_prefix = "\x7F\xFF";
  t.host.press('V');
  t.run();
  EXPECT_NE(t.screen().find("Monitor version: 0501"), std::string::npos) << t.screen();
}

TEST(LinkLook, LooksWithoutTaking) {
  testsupport::TestHost host;
  FakeMonitor monitor;
  platform::Host h{host.console, host, host.clock, host, host, monitor.opener()};
  flashprog::MonitorLink link(h);
  // com1_int fills the ring without inicom, so no line is opened here. look_at counts from the
  // oldest unread byte and gives 0 past the last one.
  link.com1_int('a');
  link.com1_int('b');
  EXPECT_EQ(link.look_at(0), 'a');
  EXPECT_EQ(link.look_at(1), 'b');
  EXPECT_EQ(link.look_at(2), 0);
  EXPECT_EQ(link.unread(), 2);
}

TEST(MonitorRequest, ResetThenMrUntilAck) {
  TarnHarness t;
  t.monitor.requests_before_ack = 3;
  t.host.press('M');
  t.run();
  ASSERT_FALSE(t.monitor.frames.empty());
  // The reset goes out as a framed order before the first request; the requests themselves are
  // counted apart in monitor_requests.
  EXPECT_EQ(t.monitor.frames[0], order("CH"));
  EXPECT_EQ(t.monitor.monitor_requests, 3);
  EXPECT_NE(t.screen().find("TARN> M :        monitor request....OK\n"), std::string::npos) << t.screen();
}

// The monitor's ACK is the one byte of its cycle, after a cycle that brought
// nothing, with a step of silence behind it: an ACK among other bytes is
// noise on the line. A key ends a request that is never answered so.
struct AckCase {
  const char* name;
  std::function<std::string(int request)> answer;  // what the n-th "MR" gets
  bool reached;
};

inline void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }
class MonitorAck : public testing::TestWithParam<AckCase> {};

TEST_P(MonitorAck, CountsOnlyAloneOnAQuietLine) {
  TarnHarness t;
  t.monitor.answer_request = GetParam().answer;
  t.host.press('M');
  t.host.press('x', 40);
  t.run();
  const std::string s = all_text(t);
  if (GetParam().reached) {
    EXPECT_NE(s.find("monitor request....OK"), std::string::npos) << t.screen();
    EXPECT_EQ(t.monitor.monitor_requests, 3) << "no request after the ACK";
  } else {
    EXPECT_NE(s.find("monitor request....       user abort !!!"), std::string::npos) << t.screen();
    EXPECT_EQ(s.find("OK"), std::string::npos) << t.screen();
    EXPECT_GT(t.monitor.monitor_requests, 10) << "the request goes on once a tick";
    EXPECT_EQ(t.host.keys_left(), 0u) << "the key that ended it is taken";
  }
}

std::string ack() { return std::string(1, '\x06'); }

INSTANTIATE_TEST_SUITE_P(
    Line, MonitorAck,
    testing::Values(
        // Other bytes are dropped; a later ACK on a line fallen silent counts.
        AckCase{"OtherBytesFirstThenALoneAck",
                [](int n) { return n == 1 ? std::string("\x15" "xy\x00\x03", 5) : n == 3 ? ack() : ""; }, true},
        AckCase{"AckBehindOtherBytes", [](int n) { return n == 1 ? "zz" + ack() : ""; }, false},
        AckCase{"AckWithOtherBytesBehindIt", [](int n) { return n == 1 ? ack() + "zz" : ""; }, false},
        AckCase{"AckToTheRequestRightAfterOtherBytes", [](int n) { return n == 1 ? "zz" : n == 2 ? ack() : ""; }, false},
        // A line that never falls silent: the key still ends the request.
        AckCase{"NoiseAnsweringEveryRequest", [](int) { return "q" + ack() + "r"; }, false}),
    [](const testing::TestParamInfo<AckCase>& i) { return std::string(i.param.name); });

// Bytes in the step after the ACK's cycle make it noise; bytes well after it
// do not undo the OK.
TEST(MonitorRequest, BytesSoonAfterTheAckMakeItNoise) {
  for (int after : {3, 10}) {
    SCOPED_TRACE(after);
    TarnHarness t;
    std::optional<int32_t> noise_at;
    t.monitor.answer_request = [&](int n) {
      if (n != 1) return std::string();
      noise_at = platform::ticks_after(t.host.clock.now(), after);
      return ack();
    };
    t.host.on_pump = [&] {
      if (noise_at && t.host.clock.now() == *noise_at) {
        t.monitor.queue("zz");
        noise_at.reset();
      }
      return t.monitor.pump();
    };
    t.host.press('M');
    t.host.press('x', 40);
    t.run();
    const bool ok = all_text(t).find("monitor request....OK") != std::string::npos;
    EXPECT_EQ(ok, after > 3) << t.screen();
  }
}

TEST(MonitorRequest, WithoutDriveRequestsOncePerTickUntilAKey) {
  TarnHarness t;
  t.monitor.requests_before_ack = 1000000;
  t.host.press('M');
  t.host.press('x', 20);
  t.run();
  EXPECT_NE(all_text(t).find("monitor request....       user abort !!!"), std::string::npos) << t.screen();
  // That is 1 + 18 = 19; the key at tick 20 ends the request before another goes out.
  EXPECT_EQ(t.monitor.monitor_requests, 19) << "one a tick: at tick 0 and at ticks 2 to 19";
  EXPECT_EQ(t.host.keys_left(), 0u) << "the key is taken";
}

// A key typed before the request is looked at only once a cycle is over:
// the cycle sleeps out its tick, then the key ends the request.
TEST(MonitorRequest, KeyTypedAheadEndsItAfterTheFirstCycle) {
  TarnHarness t;
  t.monitor.requests_before_ack = 1000000;
  t.host.press('M');
  t.host.press('x');
  t.run();
  EXPECT_NE(all_text(t).find("monitor request....       user abort !!!"), std::string::npos) << t.screen();
  EXPECT_EQ(t.monitor.monitor_requests, 1);
  // Here the key that aborts is used up, unlike the one that ends the wait for a block's ETX,
  // which runs as the next command.
  EXPECT_EQ(t.host.keys_left(), 0u);
}

struct SingleOrder {
  const char* name;
  int key;
  // Two characters in each case: a single letter is filled up with a space, and 'I' sends CH.
  const char* body;  // order bytes after the address character
};

// Tests are named by their case, not by a dump of its bytes.
inline void PrintTo(const SingleOrder& c, std::ostream* os) { *os << c.name; }
class SingleOrders : public testing::TestWithParam<SingleOrder> {};

TEST_P(SingleOrders, SendOneFrameAndReadNothing) {
  TarnHarness t;
  t.host.press(GetParam().key);
  t.run();
  std::string f = order(GetParam().body);
  EXPECT_EQ(t.monitor.frames, std::vector<std::string>{f});
  // raw holds all that was sent, so equality shows that no byte went out before, after or outside
  // the one frame.
  EXPECT_EQ(t.monitor.raw, f);
}

INSTANTIATE_TEST_SUITE_P(Letters, SingleOrders,
                         testing::Values(SingleOrder{"boot", 'B', "B "}, SingleOrder{"boot_lower_case", 'b', "B "},
                                         SingleOrder{"initialize", 'I', "CH"}, SingleOrder{"d", 'D', "D "},
                                         SingleOrder{"e", 'E', "E "}, SingleOrder{"o", 'O', "O "},
                                         SingleOrder{"w", 'W', "W "}),
                         [](const testing::TestParamInfo<SingleOrder>& i) { return std::string(i.param.name); });

TEST(Orders, GoToTheSelectedAxis) {
  TarnHarness t;
  // The address character is '0' plus the axis. Nine steps on from axis 1, '1' (31 hex) becomes 3A
  // hex, which is ':'.
  for (int i = 0; i < 9; ++i) t.host.press(1);  // Ctrl-A: axis 10
  t.host.press('B');
  t.run();
  ASSERT_EQ(t.monitor.frames.size(), 1u);
  EXPECT_EQ(t.monitor.frames[0][1], ':');
}

TEST(Orders, BytesLeftFromAnEarlierReplyAreDroppedBeforeACommand) {
  TarnHarness t;
  t.host.press('B');
  t.run();
  // A complete version frame on purpose: left in the ring, it would be taken for the answer to the
  // next 'V' and 9999 would be shown.
  t.monitor.queue("\x02" "1V9999\x03" "x");
  t.host.wait(std::nullopt);  // the stray reply arrives while TARN is idle
  t.host.press('V');
  t.run();
  EXPECT_NE(t.screen().find("Monitor version: 0501"), std::string::npos) << t.screen();
  EXPECT_EQ(t.screen().find("9999"), std::string::npos);
}

}  // namespace
}  // namespace tarntest
