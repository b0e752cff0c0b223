#include "configurator/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace configurator {
namespace {

using Bytes = std::vector<uint8_t>;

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
  };
  for (const auto& c : cases) EXPECT_EQ(c.built.bytes(), c.expected) << c.what;
}

TEST(Frames, AddressCharacterOfEveryAxisAndTheWrap) {
  const std::string expected = "0123456789:;<=>?";
  for (int axis = 0; axis < 16; ++axis) EXPECT_EQ(address_character(axis), expected[axis]) << axis;
  EXPECT_EQ(address_character(17), '1');
  EXPECT_EQ(address_character(31), '?');
  EXPECT_EQ(order(17, 'T', 'E').bytes(), order(1, 'T', 'E').bytes());
}

TEST(Frames, ParameterCharacterIsRawByteModulo256) {
  EXPECT_EQ(parameter_character(0), '0');
  EXPECT_EQ(parameter_character(9), '9');
  EXPECT_EQ(parameter_character(16), '@');
  EXPECT_EQ(parameter_character(17), 'A');
  EXPECT_EQ(parameter_character(80), 0x80);
  EXPECT_EQ(parameter_character(207), 0xFF);
  EXPECT_EQ(order_data(1, 'R', 207, 0).outstr[3], 0xFF);
}

TEST(Frames, HexDigitCodingOfTheExtremes) {
  struct Case {
    int value;
    const char* digits;
  } cases[] = {{0, "0000"}, {32767, "7FFF"}, {-32768, "8000"}, {-1, "FFFF"}, {0xABCD, "ABCD"},
               {0x1234A, "234A"} /* only the low 16 bits */};
  for (const auto& c : cases) {
    const Built b = order_data(1, 'W', 1, c.value);
    EXPECT_EQ(std::string(b.outstr.begin() + 4, b.outstr.begin() + 8), c.digits) << c.value;
    EXPECT_EQ(b.outstr[9], xor_checksum(b.outstr.data(), 9));
  }
}

TEST(Frames, ChecksumEqualToStxOrEtxIsSentAsIs) {
  // 0x02 ^ '1' ^ 'R' ^ y ^ 0x03 == 0x03 for y = 0x61, == 0x02 for y = 0x60.
  EXPECT_EQ(order(1, 'R', 0x61).bytes(), (Bytes{0x02, 0x31, 0x52, 0x61, 0x03, 0x03}));
  EXPECT_EQ(order(1, 'R', 0x60).bytes(), (Bytes{0x02, 0x31, 0x52, 0x60, 0x03, 0x02}));
}

TEST(Frames, OrderLettersAreSentAsTheirLowBytes) {
  EXPECT_EQ(order(1, 0x154, 0x245).bytes(), order(1, 'T', 'E').bytes());
}

TEST(Frames, SpecialOrderCarriesTheTextUnchanged) {
  EXPECT_EQ(special("").bytes(), (Bytes{0x02, 0x03, 0x01}));
  // The operator types address and letters himself: "1TE" is the motor-on order.
  EXPECT_EQ(special("1TE").bytes(), order(1, 'T', 'E').bytes());
  const Built accented = special("\x85\xFF");
  EXPECT_EQ(accented.bytes(), (Bytes{0x02, 0x85, 0xFF, 0x03, static_cast<uint8_t>(0x02 ^ 0x85 ^ 0xFF ^ 0x03)}));
}

TEST(Frames, SpecialOrderTextIsCutToTheFrameBuffer) {
  const Built b = special(std::string(100, 'A'));
  EXPECT_EQ(b.length, kOutstrSize);
  EXPECT_EQ(b.outstr[kOutstrSize - 2], ETX);
  EXPECT_EQ(b.outstr[kOutstrSize - 1], xor_checksum(b.outstr.data(), kOutstrSize - 1));
}

}  // namespace
}  // namespace configurator
