// The configurator's orders laid out in the frame buffer; the envelope and
// codings they are built on are tested in tests/frames.
#include "configurator/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace configurator {
namespace {

using Bytes = std::vector<uint8_t>;

// The buffer is zeroed and longer than most orders. bytes() cuts it to the length the layout
// function returned, so a comparison covers that length too and ignores the unused tail.
struct Built {
  std::array<uint8_t, kOutstrSize> outstr{};
  int length = 0;
  Bytes bytes() const { return Bytes(outstr.begin(), outstr.begin() + length); }
};

Built order(int axis, int h, int l) {
  Built b;
  b.length = lay_out_order(b.outstr, axis, h, l);
  return b;
}

Built order_data(int axis, int letter, int param, int value) {
  Built b;
  b.length = lay_out_order_data(b.outstr, axis, letter, param, value);
  return b;
}

Built special(const std::string& text) {
  Built b;
  b.length = lay_out_special_order(b.outstr, text.c_str());
  return b;
}

struct WorkedFrame {
  const char* what;
  Built built;
  Bytes expected;
};

// The expected bytes are written out by hand, not computed. Axis 12 becomes 0x3C, -2 is sent as
// FFFE, and axis 17 wraps round to 1 and gives the same frame as axis 1.
TEST(Frames, WorkedFramesByteForByte) {
  const WorkedFrame cases[] = {
      {"axis 1 motor on", order(1, 'T', 'E'), {0x02, 0x31, 0x54, 0x45, 0x03, 0x21}},
      {"axis 1 motor off", order(1, 'T', 'D'), {0x02, 0x31, 0x54, 0x44, 0x03, 0x20}},
      {"axis 1 write 5 = 100", order_data(1, 'W', 5, 100),
       {0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}},
      {"its read-back", order(1, 'R', parameter_character(5)), {0x02, 0x31, 0x52, 0x35, 0x03, 0x57}},
      {"axis 3 write 2 = -2", order_data(3, 'W', 2, -2),
       {0x02, 0x33, 0x57, 0x32, 0x46, 0x46, 0x46, 0x45, 0x03, 0x54}},
      {"axis 1 read 0", order_data(1, 'R', 0, 0),
       {0x02, 0x31, 0x52, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x52}},
      {"axis 2 status P", order_data(2, 'P', 0, 0),
       {0x02, 0x32, 0x50, 0x30, 0x30, 0x30, 0x30, 0x30, 0x03, 0x53}},
      {"axis 12 scan read of 16", order(12, 'R', '@'), {0x02, 0x3C, 0x52, 0x40, 0x03, 0x2F}},
      {"axis 1 read 207", order_data(1, 'R', 207, 0),
       {0x02, 0x31, 0x52, 0xFF, 0x30, 0x30, 0x30, 0x30, 0x03, 0x9D}},
      {"axis 17 is axis 1", order(17, 'T', 'E'), {0x02, 0x31, 0x54, 0x45, 0x03, 0x21}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built.bytes(), c.expected) << c.what;
}

TEST(Frames, OrderLettersAreSentAsTheirLowBytes) {
  // 0x154 and 0x245 keep only 0x54 and 0x45, the letters 'T' and 'E'. The higher bits must not
  // leak into the frame or its checksum.
  EXPECT_EQ(order(1, 0x154, 0x245).bytes(), order(1, 'T', 'E').bytes());
}

TEST(Frames, SpecialOrderCarriesTheTextUnchanged) {
  // An empty text still makes a complete frame of three bytes, with 02^03 = 01 as the checksum.
  EXPECT_EQ(special("").bytes(), (Bytes{0x02, 0x03, 0x01}));
  // The operator types address and letters himself: "1TE" is the motor-on order.
  EXPECT_EQ(special("1TE").bytes(), order(1, 'T', 'E').bytes());
  // Bytes above 0x7F must pass through as they are and enter the XOR as unsigned values.
  const Built accented = special("\x85\xFF");
  EXPECT_EQ(accented.bytes(), (Bytes{0x02, 0x85, 0xFF, 0x03, static_cast<uint8_t>(0x02 ^ 0x85 ^ 0xFF ^ 0x03)}));
}

TEST(Frames, SpecialOrderTextIsCutToTheFrameBuffer) {
  // STX, ETX and checksum need three places, so kOutstrSize - 3 characters of the text remain. The
  // envelope stays complete, and its checksum covers the shortened text.
  const Built b = special(std::string(100, 'A'));
  EXPECT_EQ(b.length, kOutstrSize);
  EXPECT_EQ(b.outstr[kOutstrSize - 2], ETX);
  EXPECT_EQ(b.outstr[kOutstrSize - 1], xor_checksum(std::span(b.outstr).first(kOutstrSize - 1)));
}

}  // namespace
}  // namespace configurator
