// The driver with its line serviced between the main side's calls, as the
// program's wait services it: received bytes in runs of every length against
// single-byte and block reads, and orders queued while the transmitter takes
// bursts of every size. Lost, doubled or reordered bytes show a fault in the
// buffers' wrapping or counting.
#include "configurator/serial/ibmcom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fake_serial_port.h"

namespace configurator {
namespace {

using serialtest::FakeLine;

uint8_t pattern(std::size_t i) { return static_cast<uint8_t>((i * 131 + i / 251) & 0xFF); }

TEST(IbmComServiceTest, BytesReceivedBetweenReadsArriveWholeAndInOrder) {
  constexpr std::size_t kBytes = 200000;
  FakeLine line;
  IbmCom com(line.opener());
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1);

  std::size_t arrived = 0, service = 0;
  std::vector<uint8_t> got;
  got.reserve(kBytes);
  uint8_t block[97];
  while (got.size() < kBytes) {
    // A service hands over a run of bytes, never more than the buffer has room for.
    const std::size_t room = IbmCom::kInSize - static_cast<std::size_t>(com.check_port_hw(1));
    const std::size_t run = std::min({room, kBytes - arrived, 1 + (service++ * 37) % 700});
    std::vector<uint8_t> bytes(run);
    for (auto& b : bytes) b = pattern(arrived++);
    line.port->receive(bytes);

    const int16_t n = com.check_port_hw(1);
    ASSERT_GE(n, 0);
    ASSERT_EQ(static_cast<std::size_t>(n), arrived - got.size()) << "every byte handed over is counted";
    // Both main-side reads: single bytes and blocks, not always all that wait.
    if (service % 2 == 0) {
      for (int16_t k = 0; k < n / 2 + 1 && k < n; ++k) got.push_back(static_cast<uint8_t>(com.getc_com(1)));
    } else {
      const int16_t m = com.gets_com(block, sizeof block, 1);
      got.insert(got.end(), block, block + m);
    }
    ASSERT_EQ(com.in_buffer(1).check_circ_buffer_over(), 0);
  }
  com.reset_port(1);
  ASSERT_EQ(got.size(), kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(got[i], pattern(i)) << "byte " << i;
  EXPECT_EQ(com.check_port_hw(1), 0);
}

TEST(IbmComServiceTest, QueuedOrdersLeaveInOrderWhileTheTransmitterTakesBursts) {
  constexpr std::size_t kOrders = 5000;
  FakeLine line;
  IbmCom com(line.opener());
  ASSERT_EQ(com.init_handl(1), 1);
  com.init_buffer_out(1);

  std::vector<uint8_t> expected;
  std::size_t next = 0, service = 0;
  for (std::size_t k = 0; k < kOrders; ++k) {
    std::vector<uint8_t> order(1 + k % 37);
    for (auto& b : order) b = pattern(next++);
    while (com.putsi_com(1, order.data(), static_cast<uint16_t>(order.size())) == 0) {
      // Full: a wait, in which the transmitter takes a burst.
      ASSERT_FALSE(line.port->drain_transmitter(1 + (service++ * 5) % 14).empty());
    }
    expected.insert(expected.end(), order.begin(), order.end());
    if (k % 3 == 0) line.port->drain_transmitter(1 + (service++ * 7) % 14);
  }
  line.port->drain_transmitter();
  EXPECT_EQ(line.port->sent(), expected);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);
  com.reset_port(1);
}

}  // namespace
}  // namespace configurator
