/*
 * Feeds bytes one by one to a FrameParser and checks the events it reports, then checks the
 * functions that build and decode frame parts. A frame is 0x02, a body, 0x03 and a checksum, which
 * is the XOR of all bytes before it. The parser keeps its state from byte to byte, so a chained
 * input shows whether it recovers after an odd frame. Between frames it also watches for the
 * letters "MR".
 */
#include "drivesim/frame.h"

#include <gtest/gtest.h>

#include "tests/drivesim/line_helpers.h"

namespace drivesim {
namespace {

using drivesim_test::bytes;

// The parser is not reset here, so a later call with the same object continues where the last one
// stopped. Bytes that complete nothing leave no entry.
std::vector<LineEvent> feed_all(FrameParser& p, const std::string& s) {
  std::vector<LineEvent> events;
  for (char c : s) {
    LineEvent e = p.feed(static_cast<uint8_t>(c));
    if (e.kind != LineEvent::kNothing) events.push_back(e);
  }
  return events;
}

TEST(FrameParser, ReadsTheWorkedOrderFrames) {
  struct Case {
    std::string input, body;
  } cases[] = {
      {bytes({0x02, 0x31, 0x54, 0x45, 0x03, 0x21}), "1TE"},
      {bytes({0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}), "1W50064"},
      {bytes({0x02, 0x33, 0x57, 0x32, 0x46, 0x46, 0x46, 0x45, 0x03, 0x54}), "3W2FFFE"},
      {bytes({0x02, 0x3C, 0x52, 0x40, 0x03, 0x2F}), "<R@"},
      {bytes({0x02, 0x03, 0x01}), ""},
  };
  for (const auto& c : cases) {
    FrameParser p;
    auto events = feed_all(p, c.input);
    ASSERT_EQ(events.size(), 1u) << c.body;
    EXPECT_EQ(events[0].kind, LineEvent::kFrame);
    EXPECT_EQ(events[0].frame.body, c.body);
    EXPECT_TRUE(events[0].frame.checksum_ok) << c.body;
  }
}

TEST(FrameParser, FlagsAWrongChecksum) {
  FrameParser p;
  auto events = feed_all(p, bytes({0x02, 0x31, 0x54, 0x45, 0x03, 0x22}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].frame.checksum_ok);
}

TEST(FrameParser, ChecksumEqualToStxOrEtxEndsTheFrame) {
  // Body chosen so that the checksum is 0x03, then 0x02: neither may be taken
  // for the end or the start of a frame.
  for (uint8_t want : {uint8_t{0x02}, uint8_t{0x03}}) {
    std::string body = "1R0000";
    uint8_t x = 0x02 ^ 0x03;
    for (char c : body) x ^= static_cast<uint8_t>(c);
    // x holds the XOR of STX, ETX and the body so far, so appending x ^ want turns the checksum
    // into want. For "1R0000" x is 0x62, and the added byte is 0x60 or 0x61.
    body.push_back(static_cast<char>(x ^ want));
    FrameParser p;
    auto events = feed_all(p, drivesim_test::frame(body) + drivesim_test::frame("1TD"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].frame.checksum, want);
    EXPECT_TRUE(events[0].frame.checksum_ok);
    EXPECT_EQ(events[1].frame.body, "1TD");
  }
}

TEST(FrameParser, AnStxInsideABodyStartsAfresh) {
  FrameParser p;
  auto events = feed_all(p, bytes({0x02, 0x31, 0x57}) + drivesim_test::frame("1TE"));
  // The interrupted "1W" leaves no event, not even one with a bad checksum.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].frame.body, "1TE");
}

TEST(FrameParser, SeesTheMonitorRequestOnlyBetweenFrames) {
  FrameParser p;
  auto events = feed_all(p, "xMR");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, LineEvent::kMonitorRequest);

  // "MR" inside a body is part of the frame; "M" then a frame then "R" is nothing.
  EXPECT_EQ(feed_all(p, drivesim_test::frame("1MR")).size(), 1u);
  EXPECT_EQ(feed_all(p, "M" + drivesim_test::frame("1TE") + "R").size(), 1u);
  // The second M takes the place of the first, so the input holds two complete requests.
  EXPECT_EQ(feed_all(p, "MMRMR").size(), 2u);
}

// An overlong body is dropped without an event, and the parser picks up again at the next STX.
TEST(FrameParser, DropsABodyTooLongToBeAnyFrame) {
  FrameParser p;
  auto events = feed_all(p, "\x02" + std::string(kMaxBody + 10, 'A') + "\x03\x00" + drivesim_test::frame("1TE"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].frame.body, "1TE");
}

TEST(FrameCoding, BuildsTheWorkedFrames) {
  EXPECT_EQ(build_frame("1TE"), bytes({0x02, 0x31, 0x54, 0x45, 0x03, 0x21}));
  EXPECT_EQ(build_frame(std::string("1W5") + hex4(100)), bytes({0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}));
  EXPECT_EQ(build_frame(std::string("2P0") + hex4(0)), bytes({0x02, 0x32, 0x50, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x53}));
}

TEST(FrameCoding, AddressCharactersAndHexDigits) {
  EXPECT_EQ(address_char(1), '1');
  EXPECT_EQ(address_char(10), ':');
  EXPECT_EQ(address_char(15), '?');
  // 17 gives the same character as 1, so the address wraps after 16 values and stays within '0' to
  // '?'.
  EXPECT_EQ(address_char(17), '1');
  EXPECT_EQ(hex4(0x7FFF), "7FFF");
  EXPECT_EQ(hex4(0x8000), "8000");
  EXPECT_EQ(hex4(0xFFFF), "FFFF");
  EXPECT_EQ(hex2(0xA5), "A5");
  EXPECT_EQ(parse_hex("ffFE"), 0xFFFE);
  EXPECT_EQ(parse_hex("0064"), 100);
  // One bad digit, an empty text or more than four digits make the whole number invalid; nothing
  // is parsed in part.
  EXPECT_EQ(parse_hex("00G4"), std::nullopt);
  EXPECT_EQ(parse_hex(""), std::nullopt);
  EXPECT_EQ(parse_hex("12345"), std::nullopt);
}

}  // namespace
}  // namespace drivesim
