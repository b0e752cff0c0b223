// The envelope and the codings inside it, as both programs' orders use them.
#include "frames/frame_envelope.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace frames {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame laid out by `body` in a buffer larger than it needs.
Bytes built(const std::function<void(FrameBuilder&)>& body) {
  // The buffer must hold the whole frame, as the builder writes into it in place. finish() returns
  // the frame's length, and only that many bytes are copied out, so the unused zeros never reach a
  // comparison.
  std::array<uint8_t, 300> buffer{};
  FrameBuilder b(buffer);
  body(b);
  const size_t n = b.finish();
  return Bytes(buffer.begin(), buffer.begin() + static_cast<long>(n));
}

// There is no range check: from + n must lie within the frame.
std::string text(const Bytes& b, size_t from, size_t n) { return std::string(b.begin() + from, b.begin() + from + n); }

TEST(FrameEnvelope, ShortAndDataOrdersByteForByte) {
  const struct {
    const char* what;
    std::function<void(FrameBuilder&)> body;
    Bytes expected;
  } cases[] = {
      {"empty body", [](FrameBuilder&) {}, {0x02, 0x03, 0x01}},
      {"axis 1 motor on", [](FrameBuilder& b) { b.address(1).byte('T').byte('E'); },
       {0x02, 0x31, 0x54, 0x45, 0x03, 0x21}},
      {"axis 12, R and parameter 16", [](FrameBuilder& b) { b.address(12).byte('R').byte(parameter_character(16)); },
       {0x02, 0x3C, 0x52, 0x40, 0x03, 0x2F}},
      {"axis 1 write 5 = 100", [](FrameBuilder& b) { b.address(1).byte('W').byte(parameter_character(5)).hex16(100); },
       {0x02, 0x31, 0x57, 0x35, 0x30, 0x30, 0x36, 0x34, 0x03, 0x50}},
      {"axis 3 write 2 = -2", [](FrameBuilder& b) { b.address(3).byte('W').byte(parameter_character(2)).hex16(-2); },
       {0x02, 0x33, 0x57, 0x32, 0x46, 0x46, 0x46, 0x45, 0x03, 0x54}},
      {"axis 1, no parameter character, block 0x20", [](FrameBuilder& b) { b.address(1).byte('R').hex16(0x20); },
       {0x02, 0x31, 0x52, '0', '0', '2', '0', 0x03, 0x60}},
      {"text taken as it is", [](FrameBuilder& b) { b.bytes(Bytes{0x85, 0xFF}); },
       {0x02, 0x85, 0xFF, 0x03, 0x02 ^ 0x85 ^ 0xFF ^ 0x03}},
  };
  // The checksums can be followed by hand. For axis 1 motor on, 0x31 ^ 0x54 ^ 0x45 is 0x20, and
  // STX ^ ETX adds 0x01, which gives 0x21.
  for (const auto& c : cases) EXPECT_EQ(built(c.body), c.expected) << c.what;
}

TEST(FrameEnvelope, ChecksumCoversStxThroughEtx) {
  const Bytes f = built([](FrameBuilder& b) { b.address(7).byte('F').hex16(0x1234).hex8(0xA5); });
  // In order: STX, address, letter, four digits, two digits, then ETX with the checksum.
  ASSERT_EQ(f.size(), 1u + 1 + 1 + 4 + 2 + 2);
  EXPECT_EQ(f.front(), STX);
  EXPECT_EQ(f[f.size() - 2], ETX);
  uint8_t all = 0;
  // Taking in the checksum as well must cancel to zero. This needs no xor_checksum, so it would
  // catch a mistake shared by the builder and that helper.
  for (uint8_t b : f) all ^= b;
  EXPECT_EQ(all, 0) << "the last byte is the XOR of all before it";
  EXPECT_EQ(xor_checksum(std::span(f).first(f.size() - 1)), f.back());
}

TEST(FrameEnvelope, ChecksumEqualToStxOrEtxIsSentAsIs) {
  // 0x02 ^ '1' ^ 'R' ^ y ^ 0x03 is 0x03 for y = 0x61 and 0x02 for y = 0x60.
  EXPECT_EQ(built([](FrameBuilder& b) { b.address(1).byte('R').byte(0x61); }),
            (Bytes{0x02, 0x31, 0x52, 0x61, 0x03, 0x03}));
  // No escape byte is added, so the frame keeps its six bytes. A reader must therefore take the
  // byte after ETX as the checksum by position, whatever its value.
  EXPECT_EQ(built([](FrameBuilder& b) { b.address(1).byte('R').byte(0x60); }),
            (Bytes{0x02, 0x31, 0x52, 0x60, 0x03, 0x02}));
}

TEST(FrameCodings, AddressCharacterOfEveryAxisAndTheWrap) {
  const std::string expected = "0123456789:;<=>?";
  for (int axis = 0; axis < 16; ++axis) {
    EXPECT_EQ(address_character(axis), expected[axis]) << axis;
    // Only the axis modulo 16 counts: 12 and 28 both give '<', which is 0x30 + 12.
    EXPECT_EQ(address_character(axis + 16), expected[axis]) << axis + 16;
  }
  EXPECT_EQ(address_character(31), '?');
}

TEST(FrameCodings, ParameterCharacterIsRawByteModulo256) {
  const struct {
    int param;
    uint8_t ch;
  } cases[] = {{0, '0'}, {9, '9'}, {16, '@'}, {17, 'A'}, {80, 0x80}, {207, 0xFF}, {208, 0x00}};
  // The character is '0' + parameter, cut to a byte: 16 gives 0x40, 207 gives 0xFF and 208 wraps
  // to 0x00. Results need not be printable.
  for (const auto& c : cases) EXPECT_EQ(parameter_character(c.param), c.ch) << c.param;
}

TEST(FrameCodings, HexDigitsAreUpperCaseOfTheLowNibble) {
  const std::string expected = "0123456789ABCDEF";
  for (unsigned n = 0; n < 16; ++n) {
    EXPECT_EQ(hex_digit(n), expected[n]) << n;
    // Adding 0x50 changes only the high nibble, so 0x5A must still give 'A'.
    EXPECT_EQ(hex_digit(n + 0x50), expected[n]) << n + 0x50;
  }
}

TEST(FrameCodings, SixteenBitValuesAsFourDigitsHighNibbleFirst) {
  const struct {
    int value;
    const char* digits;
  } cases[] = {{0, "0000"},       {100, "0064"},  {32767, "7FFF"}, {-32768, "8000"},
               {-1, "FFFF"},      {0xABCD, "ABCD"}, {0xFFFF, "FFFF"},
               {0x1234A, "234A"} /* only the low 16 bits */};
  for (const auto& c : cases) {
    const Bytes f = built([&](FrameBuilder& b) { b.hex16(c.value); });
    // Offset 1 skips STX. Negative values go out in two's complement, so -1 and 0xFFFF give the
    // same digits and the text alone does not tell the sign.
    EXPECT_EQ(text(f, 1, 4), c.digits) << c.value;
  }
}

TEST(FrameCodings, BytesAsTwoDigitsHighNibbleFirst) {
  const struct {
    uint8_t value;
    const char* digits;
  } cases[] = {{0x00, "00"}, {0x0F, "0F"}, {0x12, "12"}, {0xA0, "A0"}, {0xFF, "FF"}};
  for (const auto& c : cases) {
    const Bytes f = built([&](FrameBuilder& b) { b.hex8(c.value); });
    // The conversion to int makes a failure print a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(text(f, 1, 2), c.digits) << int{c.value};
  }
}

}  // namespace
}  // namespace frames
