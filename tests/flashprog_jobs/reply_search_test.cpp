// Where a reply stands among the bytes received since its order: found,
// still coming, or damaged past mending (so the order goes again at once).
#include <gtest/gtest.h>

#include <string>

#include "flashprog/frames.h"
#include "flashprog/jobs/reply_search.h"

namespace {

using flashprog::jobs::find_reply;
using flashprog::jobs::whole_frame;

// STX, the body, ETX and the checksum.
std::string frame(const std::string& body) {
  std::string f = "\x02" + body + "\x03";
  uint8_t sum = 0;
  for (char c : f) sum ^= static_cast<uint8_t>(c);
  return f + static_cast<char>(sum);
}

std::string flipped(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x20);
  return s;
}

const std::string kVersion = frame("1V0501");  // 9 bytes

struct Case {
  const char* name;
  std::string received;
  int at;  // where the reply is found, -1: not found
  bool damaged;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FindReply : public testing::TestWithParam<Case> {};

TEST_P(FindReply, Judges) {
  const std::string& r = GetParam().received;
  const auto found = find_reply(std::span(reinterpret_cast<const uint8_t*>(r.data()), r.size()), kVersion.size(),
                                [](std::span<const uint8_t> f) { return f[2] == 'V' && whole_frame(f); });
  EXPECT_EQ(found.at ? static_cast<int>(*found.at) : -1, GetParam().at);
  EXPECT_EQ(found.damaged, GetParam().damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FindReply,
    testing::Values(Case{"Sound", kVersion, 0, false},
                    Case{"BehindBytesOfNoise", "xy" + kVersion, 2, false},
                    Case{"StillComing", kVersion.substr(0, 8), -1, false},
                    Case{"WrongChecksum", flipped(kVersion, 8), -1, true},
                    Case{"DigitFlipped", flipped(kVersion, 4), -1, true},
                    // Counted from the first byte: nothing more can make it a reply.
                    Case{"StxLost", flipped(kVersion, 0), -1, true},
                    // A whole frame that is not the reply answers an earlier order.
                    Case{"LateAnswerThenTheReplyComing", frame("1X0000") + kVersion.substr(0, 4), -1, false},
                    Case{"LateAnswerThenTheReply", frame("1X0000") + kVersion, 9, false},
                    Case{"SoundAfterADamagedOne", flipped(kVersion, 8) + kVersion, 9, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
