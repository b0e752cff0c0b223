// The bytes of TARN's order frames and of the block frame.
#include <gtest/gtest.h>

#include <vector>

#include "flashprog/frames.h"

namespace flashprog {
namespace {

template <size_t N>
std::vector<int> bytes(const std::array<uint8_t, N>& a) {
  return std::vector<int>(a.begin(), a.end());
}

TEST(OrderFrame, BootOrderToAxisOne) {
  EXPECT_EQ(bytes(order_frame(1, 'B', ' ')), (std::vector<int>{0x02, 0x31, 0x42, 0x20, 0x03, 0x52}));
}

TEST(OrderFrame, MonitorResetToAxisOne) {
  EXPECT_EQ(bytes(order_frame(1, 'C', 'H')), (std::vector<int>{0x02, 0x31, 0x43, 0x48, 0x03, 0x3B}));
}

TEST(OrderFrame, AxisFifteenIsQuestionMark) {
  EXPECT_EQ(bytes(order_frame(15, 'V', ' ')), (std::vector<int>{0x02, 0x3F, 0x56, 0x20, 0x03, 0x48}));
}

TEST(OrderDataFrame, ReadOfBlock0x20) {
  EXPECT_EQ(bytes(orderdata_frame(1, 'R', 0x0020)),
            (std::vector<int>{0x02, 0x31, 0x52, '0', '0', '2', '0', 0x03, 0x60}));
}

TEST(OrderDataFrame, HighestBlockInUpperCaseDigits) {
  EXPECT_EQ(bytes(orderdata_frame(10, 'R', 0xFFFF)),
            (std::vector<int>{0x02, 0x3A, 0x52, 'F', 'F', 'F', 'F', 0x03, 0x69}));
}

TEST(BlocFrame, LayoutAndChecksum) {
  Bloc b;
  b.fill(0xFF);
  b[0] = 0x12;
  b[127] = 0xA0;
  auto f = bloc_frame(1, 0x1000, b);
  ASSERT_EQ(f.size(), 265u);
  EXPECT_EQ(f[0], STX);
  EXPECT_EQ(f[1], '1');
  EXPECT_EQ(f[2], 'F');
  EXPECT_EQ(std::string(f.begin() + 3, f.begin() + 7), "1000");
  EXPECT_EQ(std::string(f.begin() + 7, f.begin() + 11), "12FF");
  EXPECT_EQ(std::string(f.begin() + 261, f.begin() + 263), "A0");
  EXPECT_EQ(f[263], ETX);
  // 0x74 with 0xFF as the last byte; "A0" in place of "FF" changes it by
  // 'A'^'F' and '0'^'F'.
  EXPECT_EQ(f[264], 0x74 ^ ('A' ^ 'F') ^ ('0' ^ 'F'));
}

}  // namespace
}  // namespace flashprog
