// The trace's lines: bytes grouped into frames as the frame layer delimits
// them, ACK, NAK, the monitor request and noise on lines of their own, the
// damage marked (a wrong checksum, a torn frame, noise), the time and
// direction of each, the line's events, the heading and the ending.
// The clock is the test's: times are set, never measured.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/native.h"
#include "tests/platform_trace/trace_file.h"

namespace tracetest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The left side is taken by value, so a chain such as STX + text + ETX appends to its own copy and
// leaves the operands as they were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// STX, the text, ETX and the XOR checksum.
Bytes frame(const std::string& body) {
  // The checksum is added last because the sum runs over everything before it, STX and ETX
  // included. For "1R0" it is 02 ^ 31 ^ 52 ^ 30 ^ 03 = 52, which the expected lines show as the
  // final R.
  Bytes f = Bytes{0x02} + text(body) + Bytes{0x03};
  uint8_t sum = 0;
  for (uint8_t b : f) sum ^= b;
  f.push_back(sum);
  return f;
}

// One call into the trace: the bytes arrive together, at a time in microseconds on the test's
// clock. A frame split over several steps tests how the trace joins the pieces.
struct Step {
  char direction;  // '>' sent, '<' received
  Bytes bytes;
  int64_t at_us;
};

// The expected lines leave out the one for the open, which the test removes before it compares.
struct FramingCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure,
// in place of a dump of the struct's bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class Framing : public testing::TestWithParam<FramingCase> {};

// The line is opened before the clock is first set, so time zero is the clock's start and a step's
// time is what its line shows: 12'345'678 becomes 12.345678.
TEST_P(Framing, GroupsBytesIntoLines) {
  TraceFile f;
  f.trace().opened("/dev/ttyUSB0", {}, true);
  for (const Step& s : GetParam().steps) {
    // The clock has to be set before the bytes are handed over, since the trace takes their time
    // from it during the call.
    f.now_us = s.at_us;
    if (s.direction == '>') {
      f.sent(s.bytes);
    } else {
      f.received(s.bytes);
    }
  }
  // What comes back has neither the heading nor the ending, so the open is the first line. Bytes
  // still being gathered are in it too, marked as torn or as noise.
  std::vector<std::string> lines = f.lines();
  // Erasing the first element of an empty vector is undefined, so an empty result must stop the
  // test here.
  ASSERT_FALSE(lines.empty());
  lines.erase(lines.begin());  // the open
  EXPECT_EQ(lines, GetParam().lines);
}

// An expected line has the seconds, the direction, the bytes in hex, the same bytes as text with
// '.' for what does not print, and a mark if something is wrong. A line bears the time of its last
// byte, unless the other direction has since written a later one. A gap of exactly one second ends
// a frame: 100 to 1'000'100 tears it, while 100 to 999'000 is 998'900 and keeps it. In the case of
// the wrong checksum the sum would be 55, and 51 is sent. The names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Trace, Framing,
    testing::Values(
        FramingCase{"an_order_is_one_line",
                    {{'>', frame("1R0"), 12'345'678}},
                    {"    12.345678 > 02 31 52 30 03 52   .1R0.R"}},
        FramingCase{"a_frame_in_pieces_is_one_line_at_its_last_byte",
                    {{'<', {0x02, 0x31}, 1'000}, {'<', text("R00"), 2'000}, {'<', text("000") + Bytes{0x03}, 3'000},
                     {'<', {0x52}, 4'000}},
                    {"     0.004000 < 02 31 52 30 30 30 30 30 03 52   .1R00000.R"}},
        FramingCase{"two_frames_at_once_are_two_lines",
                    {{'>', frame("1TE") + frame("1TD"), 500}},
                    {"     0.000500 > 02 31 54 45 03 21   .1TE.!", "     0.000500 > 02 31 54 44 03 20   .1TD. "}},
        // The checksum is the byte after ETX whatever its value, STX and ETX included.
        FramingCase{"a_checksum_of_stx_or_etx_ends_its_frame",
                    {{'>', frame("12") + frame("13") + frame("1R0"), 7}},
                    {"     0.000007 > 02 31 32 03 02   .12..", "     0.000007 > 02 31 33 03 03   .13..",
                     "     0.000007 > 02 31 52 30 03 52   .1R0.R"}},
        // The XOR of STX up to ETX is what the checksum must be.
        FramingCase{"a_wrong_checksum_is_marked",
                    {{'<', Bytes{0x02} + text("1R00007") + Bytes{0x03, 0x51}, 3}},
                    {"     0.000003 < 02 31 52 30 30 30 30 37 03 51   .1R00007.Q  !checksum"}},
        FramingCase{"a_wrong_checksum_of_etx_is_marked",
                    {{'<', {0x02, 0x31, 0x32, 0x03, 0x03}, 3}, {'<', {0x06}, 4}},
                    {"     0.000003 < 02 31 32 03 03   .12..  !checksum", "     0.000004 < 06   ."}},
        FramingCase{"ack_and_nak_stand_alone",
                    {{'<', {0x06}, 10}, {'<', {0x15, 0x06}, 20}},
                    {"     0.000010 < 06   .", "     0.000020 < 15   .", "     0.000020 < 06   ."}},
        FramingCase{"the_monitor_request_stands_alone_also_after_noise",
                    {{'>', text("MR"), 1}, {'>', text("AB"), 2}, {'>', text("M"), 3}, {'>', text("R"), 4}},
                    {"     0.000001 > 4D 52   MR", "     0.000002 > 41 42   AB  !noise", "     0.000004 > 4D 52   MR"}},
        FramingCase{"an_m_without_r_is_noise",
                    {{'<', text("MA"), 1}, {'<', {0x06}, 2}},
                    {"     0.000001 < 4D 41   MA  !noise", "     0.000002 < 06   ."}},
        FramingCase{"mr_inside_a_frame_is_the_frames",
                    {{'>', frame("1MR"), 1}},
                    {"     0.000001 > 02 31 4D 52 03 2F   .1MR./"}},
        FramingCase{"noise_before_a_frame_is_a_line_of_its_own",
                    {{'<', Bytes{0xFF, 0x00} + frame("1R0"), 9}},
                    {"     0.000009 < FF 00   ..  !noise", "     0.000009 < 02 31 52 30 03 52   .1R0.R"}},
        FramingCase{"noise_is_cut_every_32_bytes",
                    {{'<', text("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"), 1}},
                    {"     0.000001 < 30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46   0123456789ABCDEF  !noise",
                     "          +16   47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56   GHIJKLMNOPQRSTUV",
                     "     0.000001 < 57 58 59 5A 61 62 63 64   WXYZabcd  !noise"}},
        // A frame layer begins again at a new STX: so does the trace.
        FramingCase{"an_stx_inside_a_frame_tears_it",
                    {{'<', Bytes{0x02, 0x31, 0x52} + frame("1R0"), 5}},
                    {"     0.000005 < 02 31 52   .1R  !torn", "     0.000005 < 02 31 52 30 03 52   .1R0.R"}},
        FramingCase{"a_frame_that_stops_for_a_second_is_written_as_it_is",
                    {{'>', {0x02, 0x31}, 100}, {'>', text("R0") + Bytes{0x03, 0x52}, 1'000'100}},
                    {"     0.000100 > 02 31   .1  !torn", "     1.000100 > 52 30 03 52   R0.R  !noise"}},
        FramingCase{"a_frame_without_its_checksum_is_torn",
                    {{'>', {0x02, 0x31, 0x03}, 100}, {'>', {0x06}, 1'000'100}},
                    {"     0.000100 > 02 31 03   .1.  !torn", "     1.000100 > 06   ."}},
        FramingCase{"a_pause_shorter_than_a_second_keeps_the_frame",
                    {{'>', {0x02, 0x31}, 100}, {'>', text("R0") + Bytes{0x03, 0x52}, 999'000}},
                    {"     0.999000 > 02 31 52 30 03 52   .1R0.R"}},
        // An idle direction's unfinished line goes out when the other one
        // moves a second later, not only when its own does.
        FramingCase{"a_stale_line_goes_out_when_the_other_direction_moves",
                    {{'<', {0x02, 0x31}, 100}, {'>', frame("1V "), 2'000'000}},
                    {"     0.000100 < 02 31   .1  !torn", "     2.000000 > 02 31 56 20 03 46   .1V .F"}},
        // A line cut short is known to be over only after the other
        // direction wrote a later one: it takes that time, never going back.
        FramingCase{"a_torn_frame_never_goes_back_in_time",
                    {{'<', {0x02, 0x31}, 10}, {'>', frame("1V "), 20}, {'<', frame("1R0"), 30}},
                    {"     0.000020 > 02 31 56 20 03 46   .1V .F", "     0.000020 < 02 31   .1  !torn",
                     "     0.000030 < 02 31 52 30 03 52   .1R0.R"}},
        FramingCase{"a_stale_line_never_goes_back_in_time",
                    {{'<', {0x02, 0x31}, 100}, {'>', frame("1V "), 200}, {'>', frame("1V "), 2'000'000}},
                    {"     0.000200 > 02 31 56 20 03 46   .1V .F", "     0.000200 < 02 31   .1  !torn",
                     "     2.000000 > 02 31 56 20 03 46   .1V .F"}},
        // Both ways at once: each direction has its own frame; a line is
        // written when its frame ends.
        FramingCase{"directions_are_gathered_apart",
                    {{'>', {0x02, 0x31, 0x52}, 10}, {'<', {0x06}, 20}, {'>', {0x30, 0x03, 0x52}, 30}},
                    {"     0.000020 < 06   .", "     0.000030 > 02 31 52 30 03 52   .1R0.R"}},
        FramingCase{"text_shows_printable_ascii_only",
                    {{'<', {0x20, 0x7E, 0x7F, 0x80, 0xC4, 0x0D, 0x0A}, 1}},
                    {"     0.000001 < 20 7E 7F 80 C4 0D 0A    ~.....  !noise"}},
        // 16 bytes to a row, as a hex dump has them: the rows after the
        // first say where they are in the line, not when, and the text of a
        // short last row stays under the text above.
        FramingCase{"a_block_frame_wraps",
                    {{'>', frame("1F0800" + [] {
                        // The lambda is called on the spot to build the body of a long frame. With
                        // STX, 6 characters of header, 256 digits, ETX and the checksum it has 265
                        // bytes: 16 full rows and a last one of 9, at +256.
                        static const char kDigits[] = "0123456789ABCDEF";
                        std::string digits;  // the block's bytes 0x00 to 0x7F
                        // The high digit goes first: 26 is 0x1A and adds '1' and then 'A'. Over
                        // the 128 values each digit occurs an even number of times in either
                        // place, so the digits cancel in the XOR. The checksum comes from the rest
                        // alone: 02, "1F0800" and 03 give 7E.
                        for (int i = 0; i < 128; ++i) digits += {kDigits[i >> 4], kDigits[i & 15]};
                        return digits;
                      }()), 1}},
                    {"     0.000001 > 02 31 46 30 38 30 30 30 30 30 31 30 32 30 33 30   .1F0800000102030",
                     "          +16   34 30 35 30 36 30 37 30 38 30 39 30 41 30 42 30   405060708090A0B0",
                     "          +32   43 30 44 30 45 30 46 31 30 31 31 31 32 31 33 31   C0D0E0F101112131",
                     "          +48   34 31 35 31 36 31 37 31 38 31 39 31 41 31 42 31   415161718191A1B1",
                     "          +64   43 31 44 31 45 31 46 32 30 32 31 32 32 32 33 32   C1D1E1F202122232",
                     "          +80   34 32 35 32 36 32 37 32 38 32 39 32 41 32 42 32   425262728292A2B2",
                     "          +96   43 32 44 32 45 32 46 33 30 33 31 33 32 33 33 33   C2D2E2F303132333",
                     "         +112   34 33 35 33 36 33 37 33 38 33 39 33 41 33 42 33   435363738393A3B3",
                     "         +128   43 33 44 33 45 33 46 34 30 34 31 34 32 34 33 34   C3D3E3F404142434",
                     "         +144   34 34 35 34 36 34 37 34 38 34 39 34 41 34 42 34   445464748494A4B4",
                     "         +160   43 34 44 34 45 34 46 35 30 35 31 35 32 35 33 35   C4D4E4F505152535",
                     "         +176   34 35 35 35 36 35 37 35 38 35 39 35 41 35 42 35   455565758595A5B5",
                     "         +192   43 35 44 35 45 35 46 36 30 36 31 36 32 36 33 36   C5D5E5F606162636",
                     "         +208   34 36 35 36 36 36 37 36 38 36 39 36 41 36 42 36   465666768696A6B6",
                     "         +224   43 36 44 36 45 36 46 37 30 37 31 37 32 37 33 37   C6D6E6F707172737",
                     "         +240   34 37 35 37 36 37 37 37 38 37 39 37 41 37 42 37   475767778797A7B7",
                     "         +256   43 37 44 37 45 37 46 03 7E                        C7D7E7F.~"}},
        // The mark stays where grep shows the time: on the first row.
        FramingCase{"a_wrapped_frame_is_marked_on_its_first_row",
                    {{'>', Bytes{0x02} + text("1Q special order text") + Bytes{0x03, 0x52}, 1}},
                    {"     0.000001 > 02 31 51 20 73 70 65 63 69 61 6C 20 6F 72 64 65   .1Q special orde  !checksum",
                     "          +16   72 20 74 65 78 74 03 52                           r text.R"}},
        FramingCase{"sixteen_bytes_are_one_row",
                    {{'<', frame("1R00000000000"), 1}},
                    {"     0.000001 < 02 31 52 30 30 30 30 30 30 30 30 30 30 30 03 52   .1R00000000000.R"}}),
    [](const testing::TestParamInfo<FramingCase>& i) { return std::string(i.param.name); });

// A frame that never meets its ETX is not gathered without limit. At 1024 bytes it is written as
// torn, and what follows is noise until a new STX, ACK, NAK or monitor request.
TEST(TraceLines, FrameLongerThanAnyIsCut) {
  TraceFile f;
  f.trace().opened("/dev/ttyS0", {}, true);
  // This makes 2001 bytes with the STX. After the 1024 of the frame 977 are left, which is 30
  // noise lines of 32 bytes and one of 17. The 17 also need two rows, so all 31 lines have the
  // same number of rows.
  f.sent(Bytes{0x02} + Bytes(2000, 0x30));
  const std::vector<std::string> lines = f.lines();
  // The open, 1024 bytes in the frame's 64 rows, 977 of noise in 31 lines of two rows.
  ASSERT_EQ(lines.size(), 1u + 64u + 31u * 2);
  EXPECT_EQ(lines[1], "     0.000000 > 02 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30   .000000000000000  !torn");
  // Index 0 is the open, so the frame's 64 rows are at 1 to 64 and the last of them starts at byte
  // 63 * 16 = 1008.
  EXPECT_EQ(lines[64], "        +1008   30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30   0000000000000000");
  EXPECT_EQ(lines[65], "     0.000000 > 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30   0000000000000000  !noise");
  // The 17th byte of the last noise line stands alone on its second row, with the hex column
  // padded so that its text lines up with the row above.
  EXPECT_EQ(lines.back(), "          +16   30                                                0");
}

// A case drives the trace itself, the open included, because the events under test have arguments
// that a list of byte steps could not express.
struct EventCase {
  const char* name;
  std::function<void(TraceFile&)> act;
  std::vector<std::string> lines;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class Events : public testing::TestWithParam<EventCase> {};

// Here the open's line is compared as well, since its wording is part of what the cases check.
TEST_P(Events, AreLinesOfTheirOwn) {
  TraceFile f;
  GetParam().act(f);
  EXPECT_EQ(f.lines(), GetParam().lines);
}

// The defaults are what the trace writes as 8N1, so a case names only what differs: 'e', 7, 2
// gives 7E2.
platform::LineSettings settings(long baud, char parity = 'n', int data_bits = 8, int stop_bits = 1) {
  platform::LineSettings s;
  s.baud = baud;
  s.parity = parity;
  s.data_bits = data_bits;
  s.stop_bits = stop_bits;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Trace, Events,
    testing::Values(
        // Time zero is the first open, not the trace's start.
        EventCase{"opened_sets_time_zero",
                  [](TraceFile& f) {
                    // The clock is well past zero when the line is opened, so a trace that counted
                    // from its own start would show 5.000000 here. The byte at 5'250'000 must come
                    // out as 0.250000.
                    f.now_us = 5'000'000;
                    f.trace().opened("/dev/ttyUSB0", settings(19200), true);
                    f.now_us = 5'250'000;
                    f.sent({0x06});
                  },
                  {"     0.000000 * opened /dev/ttyUSB0, 19200 bit/s 8N1", "     0.250000 > 06   ."}},
        EventCase{"a_device_without_counters_says_so",
                  [](TraceFile& f) { f.trace().opened("/dev/pts/3", settings(9600), false); },
                  {"     0.000000 * opened /dev/pts/3, 9600 bit/s 8N1, the device counts no line errors"}},
        EventCase{"settings_only_when_they_change",
                  [](TraceFile& f) {
                    f.trace().opened("/dev/ttyS0", settings(9600), true);
                    f.now_us = 1;
                    // The same settings as at the open, so no line is expected for time 1.
                    f.trace().settings_changed(settings(9600));
                    f.now_us = 2;
                    // When the speed alone differs the line says "speed changed to".
                    f.trace().settings_changed(settings(19200));
                    f.now_us = 3;
                    // The speed stays and the character format changes, which is worded "set to".
                    // The line still gives the full settings.
                    f.trace().settings_changed(settings(19200, 'e', 7, 2));
                  },
                  {"     0.000000 * opened /dev/ttyS0, 9600 bit/s 8N1", "     0.000002 * speed changed to 19200 bit/s 8N1",
                   "     0.000003 * set to 19200 bit/s 7E2"}},
        EventCase{"line_errors_name_only_those_counted",
                  [](TraceFile& f) {
                    f.trace().opened("/dev/ttyS0", settings(9600), true);
                    // Counts that are all zero write no line, so a caller may report them without
                    // looking first.
                    f.trace().line_errors({});
                    platform::LineErrors e;
                    e.overrun = 1;
                    e.framing = 2;
                    f.trace().line_errors(e);
                    // Cleared so that the second report has none of the first one's counts. Left
                    // in, overrun and framing would be named again beside parity and break.
                    e = {};
                    e.parity = 3;
                    e.brk = 1;
                    f.trace().line_errors(e);
                  },
                  {"     0.000000 * opened /dev/ttyS0, 9600 bit/s 8N1", "     0.000000 * line errors: overrun 1, framing 2",
                   "     0.000000 * line errors: parity 3, break 1"}},
        // An event ends the lines being gathered first, the older first, so
        // that nothing is written after what it came before.
        EventCase{"lost_comes_after_the_bytes_before_it",
                  [](TraceFile& f) {
                    f.trace().opened("/dev/ttyUSB0", settings(9600), true);
                    f.now_us = 20;
                    f.received({0x02, 0x31});
                    // The clock is set back on purpose: the bytes handed over second are the older
                    // ones. The sent line must come out first, at 0.000010, which shows that
                    // unfinished lines are ordered by their time and not by the order of the calls
                    // or by direction.
                    f.now_us = 10;
                    f.sent({0x02, 0x31, 0x52});
                    f.now_us = 30;
                    // The event at 30 ends both unfinished frames, so they are written as torn
                    // before it, each with its own time of 10 or 20.
                    f.trace().lost("/dev/ttyUSB0: the line hung up");
                    f.now_us = 40;
                    f.trace().closed();
                    f.now_us = 2'000'000;
                    // A second open is worded "opened again" and does not set time zero anew: it
                    // is written at 2.000000, counted from the first open.
                    f.trace().opened("/dev/ttyUSB0", settings(9600), true);
                  },
                  {"     0.000000 * opened /dev/ttyUSB0, 9600 bit/s 8N1", "     0.000010 > 02 31 52   .1R  !torn",
                   "     0.000020 < 02 31   .1  !torn", "     0.000030 * lost: /dev/ttyUSB0: the line hung up",
                   "     0.000040 * closed", "     2.000000 * opened again /dev/ttyUSB0, 9600 bit/s 8N1"}},
        // Outside text stays on its line and cannot pass for a line of its own.
        EventCase{"outside_text_is_escaped",
                  [](TraceFile& f) {
                    // The backslash is escaped as well as the newline. Otherwise a name that
                    // really contains the characters \x0A would look the same in the trace as one
                    // with a newline in it.
                    f.trace().opened("/tmp/a\nb\\c", settings(9600), true);
                    // The text after the line break imitates a received ACK with its time. With CR
                    // and LF written as \x0D\x0A it stays inside the line of the event, and the
                    // escape character cannot reach a terminal that shows the file.
                    f.trace().lost("gone\r\n     1.000000 < 06\x1b[2J");
                  },
                  {"     0.000000 * opened /tmp/a\\x0Ab\\x5Cc, 9600 bit/s 8N1",
                   "     0.000000 * lost: gone\\x0D\\x0A     1.000000 < 06\\x1B[2J"}},
        EventCase{"times_grow_past_a_minute_and_an_hour",
                  [](TraceFile& f) {
                    f.trace().opened("/dev/ttyS0", settings(9600), true);
                    // This is one hour, two minutes, three seconds and a microsecond, and it is
                    // still written as plain seconds: 3723.000001.
                    f.now_us = 3'723'000'001;
                    f.sent({0x15});
                    // The largest time that fits the column: six digits, the point and six
                    // decimals fill its 13 places, so the direction marks stay aligned up to here.
                    f.now_us = 999'999'999'999;
                    f.sent({0x15});
                  },
                  {"     0.000000 * opened /dev/ttyS0, 9600 bit/s 8N1", "  3723.000001 > 15   .",
                   "999999.999999 > 15   ."}}),
    [](const testing::TestParamInfo<EventCase>& i) { return std::string(i.param.name); });

TEST(TraceLines, HeadingNamesTheProgramAndEndingSaysNothingWasLost) {
  TraceFile f;
  f.trace().opened("/dev/ttyS0", settings(9600), true);
  f.now_us = 1'500'000;
  f.sent({0x02, 0x31});  // unfinished: written at the end all the same
  f.now_us = 2'000'000;
  // Reading all the lines ends the trace at the time just set. The four are the heading, the open,
  // the unfinished frame and the ending.
  const std::vector<std::string> all = f.all_lines();
  ASSERT_EQ(all.size(), 4u);
  // Finding the text at position 0 with a search that may start only there is a test for a prefix.
  // The date that follows it is not compared, as it differs from run to run.
  EXPECT_EQ(all[0].rfind("# line trace of tracetest, started ", 0), 0u) << all[0];
  EXPECT_NE(all[0].find(" UTC; seconds since the line was opened, > sent, < received, * the line"), std::string::npos)
      << all[0];
  // The unfinished frame keeps the time of its last byte, 1.5 s, although it is written when the
  // trace ends at 2 s.
  EXPECT_EQ(all[2], "     1.500000 > 02 31   .1  !torn");
  EXPECT_EQ(all[3], "     2.000000 * trace ended, no trace lines lost");
  EXPECT_EQ(f.trace().lost_lines(), 0u);
  // An empty summary means that there is nothing to tell the user, which is so when no line was
  // lost.
  EXPECT_EQ(f.trace().summary(), "");
}

TEST(TraceLines, NothingIsTracedAfterTheEnd) {
  TraceFile f;
  f.trace().opened("/dev/ttyS0", settings(9600), true);
  // From here on the calls must leave the file as it is: bytes, events, a new open and a second
  // finish, which must not add a second ending.
  f.trace().finish();
  f.sent(frame("1TE"));
  f.trace().lost("late");
  f.trace().opened("/dev/ttyS0", settings(9600), true);
  f.trace().finish();
  // The file is read directly, as the trace has already been finished by the test itself. It holds
  // the heading, the open and one ending.
  const std::vector<std::string> all = read_lines(f.path());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], "     0.000000 * trace ended, no trace lines lost");
}

// The directory "no" does not exist and is not made. A refusal is a null result with the whole
// message in the error string, and the system's own reason stands at its end.
TEST(TraceLines, RefusesAFileItCannotCreate) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(platform::LineTrace::create(dir.file("no/t"), "x", error), nullptr);
  EXPECT_EQ(error, "cannot write the trace " + dir.file("no/t") + ": No such file or directory");
}

// Looked at, never opened: a trace named after the line by mistake would
// otherwise write its text to the drive. On Windows a device is a name
// (in any directory, with any extension) as well as a path.
TEST(TraceLines, RefusesADevice) {
  // The Windows names vary in case, extension, trailing colon and directory, since each form still
  // means the device there. Elsewhere one path is enough, because a device is told by what the
  // path leads to.
  const std::vector<std::string> devices =
      platform::kWindows ? std::vector<std::string>{"NUL", "con.txt", "COM1", "com1:", "\\\\.\\COM5", "C:\\some\\dir\\Aux.log"}
                         : std::vector<std::string>{"/dev/null"};
  // The error string is made anew for each device, so a message left from the one before cannot
  // satisfy the check.
  for (const std::string& device : devices) {
    std::string error;
    EXPECT_EQ(platform::LineTrace::create(device, "x", error), nullptr) << device;
    EXPECT_EQ(error, "cannot write the trace " + device + ": a device, not a file");
  }
}

// The message ends in the same words on every platform the test runs on, so it cannot simply be
// whatever the system says there.
TEST(TraceLines, RefusesADirectory) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(platform::LineTrace::create(dir.path(), "x", error), nullptr);
  EXPECT_EQ(error, "cannot write the trace " + dir.path() + ": Is a directory");
}

TEST(TraceLines, EmptiesAFileThatWasThere) {
  TempDir dir;
  const std::filesystem::path path = dir.file("t");
  // The stream is a temporary that is closed at the end of this statement, so all 10001 bytes are
  // in the file before the trace is created over it.
  std::ofstream(path) << std::string(10000, 'x') << "\n";
  std::string error;
  auto trace = platform::LineTrace::create(path.string(), "x", error);
  ASSERT_NE(trace, nullptr) << error;
  // Nothing was opened, so the trace consists of its heading and its ending.
  trace->finish();
  const std::vector<std::string> lines = read_lines(path);
  // Both lines together are far shorter than the old content. Had the file been overwritten from
  // its start without being emptied, the rest of the x's would follow as a third line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("# line trace of x", 0), 0u);
}

}  // namespace
}  // namespace tracetest
