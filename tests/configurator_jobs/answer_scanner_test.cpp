// The jobs' strict reading of answers: what counts, and that noise around a
// good answer neither hides it nor passes for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurator/jobs/answer_scanner.h"

namespace {

using configurator::jobs::Answer;
using configurator::jobs::AnswerScanner;

// STX, body, ETX and the XOR of all three, made here on its own.
std::string frame(const std::string& body) {
  // The body sits between one byte in front and two behind, so a full answer body of 7 characters
  // makes 10 bytes and a 3-character order makes 6.
  std::string f = "\x02" + body + "\x03";
  uint8_t x = 0;
  for (char c : f) x ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(x);
}

// Hands over one byte at a time, as a serial line would, and gathers the answers in the order they
// are completed. The scanner keeps its state between calls, so a frame may be split over two of
// them.
std::vector<Answer> feed(AnswerScanner& s, const std::string& bytes) {
  std::vector<Answer> got;
  for (char c : bytes)
    if (auto a = s.feed(static_cast<uint8_t>(c))) got.push_back(*a);
  return got;
}

struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::tuple<int, int, int>> answers;  // axis, parameter, value
  // True when no byte at all may be counted as noise.
  bool clean;
};

class Scanner : public ::testing::TestWithParam<Case> {};

TEST_P(Scanner, TakesOnlyGoodAnswers) {
  AnswerScanner s;
  std::vector<std::tuple<int, int, int>> got;
  for (const Answer& a : feed(s, GetParam().bytes)) got.emplace_back(a.axis, a.param, a.value);
  EXPECT_EQ(got, GetParam().answers) << GetParam().what;
  // Just whether there was noise is compared. The exact count is left open and printed on failure.
  EXPECT_EQ(s.noise_bytes() == 0, GetParam().clean) << GetParam().what << ": " << s.noise_bytes();
}

// The string is taken by value, so the caller's frame is unchanged. For "1R5012C" the right
// checksum is 0x27, so both 0x55 and 0x02 are wrong ones.
std::string with_checksum(std::string f, char c) {
  f.back() = c;
  return f;
}

// Axis and parameter are sent as one character, 0x30 above the number: '<' is 12, '@' is 16 and
// 0xFF is 207. The value is four hex digits read as a signed 16-bit number, so 012C is 300 and
// ffff is -1. The 0xFF string is joined from two pieces because a hex escape would swallow the
// digits after it. The cases with a good frame after a bad one check that the scanner finds its
// way back without losing the good one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scanner,
    ::testing::Values(
        Case{"one answer", frame("1R5012C"), {{1, 5, 300}}, true},
        Case{"lower-case digits", frame("3R5ffff"), {{3, 5, -1}}, true},
        Case{"axis 12, parameter 16, 0x8000", frame("<R@8000"), {{12, 16, -32768}}, true},
        Case{"parameter 207", frame(std::string("1R\xFF") + "0001"), {{1, 207, 1}}, true},
        Case{"two back to back", frame("1R00003") + frame("1R10004"), {{1, 0, 3}, {1, 1, 4}}, true},
        Case{"wrong checksum", with_checksum(frame("1R5012C"), 0x55), {}, false},
        Case{"wrong checksum, then a good one", with_checksum(frame("1R5012C"), 0x55) + frame("1R60078"),
             {{1, 6, 120}}, false},
        Case{"checksum byte is an STX that begins nothing", with_checksum(frame("1R5012C"), 0x02) + frame("1R60078"),
             {{1, 6, 120}}, false},
        Case{"no ETX where it belongs", std::string("\x02") + "1R5012CX" + "\x05" + frame("1R60078"), {{1, 6, 120}},
             false},
        Case{"a non-hex digit with a right checksum", frame("1R501G0"), {}, false},
        Case{"parameter character below '0'", frame("1R/0000"), {}, false},
        Case{"address character beyond '?'", frame("@R50000"), {}, false},
        Case{"cut short by the next STX", std::string("\x02") + "1R50" + frame("1R60078"), {{1, 6, 120}}, false},
        Case{"bytes between answers", frame("1R00003") + "zz" + frame("1R10004"), {{1, 0, 3}, {1, 1, 4}}, false},
        Case{"a short order echoed is no answer", frame("1R5") + frame("1R60078"), {{1, 6, 120}}, false}));

TEST(Scanner, AnswerSplitAcrossFeedsIsTakenWhenItsChecksumComes) {
  AnswerScanner s;
  const std::string f = frame("2R7049A");
  // Nine of the ten bytes: all but the checksum, so nothing may be reported yet.
  EXPECT_TRUE(feed(s, f.substr(0, 9)).empty());
  const auto got = feed(s, f.substr(9));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].axis, 2);
  EXPECT_EQ(got[0].param, 7);
  EXPECT_EQ(got[0].value, 0x049A);
}

}  // namespace
