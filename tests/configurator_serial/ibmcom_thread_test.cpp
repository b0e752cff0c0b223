// The driver with the line's own threads running against the main side, as
// receive and transmit interrupts would. Run under ThreadSanitizer these show
// a missing lock; without it, lost or reordered bytes.
#include "configurator/serial/ibmcom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "fake_serial_port.h"

namespace configurator {
namespace {

using serialtest::FakeLine;

// Room in the input buffer as the receiving thread may use it, so that it
// runs ahead of the main side without ever overflowing; and the count of
// bytes handed over, on which the main side sleeps while nothing waits.
class Credits {
 public:
  explicit Credits(int n) : free_(n) {}
  void take() {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [&] { return free_ > 0 || aborted_; });
    if (free_ > 0) --free_;
  }
  void delivered() {
    std::lock_guard<std::mutex> hold(m_);
    ++delivered_;
    cv_.notify_all();
  }
  void give(int n) {
    std::lock_guard<std::mutex> hold(m_);
    free_ += n;
    cv_.notify_all();
  }
  bool wait_delivered_beyond(std::size_t taken) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, std::chrono::seconds(20), [&] { return delivered_ > taken; });
  }
  void abort() {
    std::lock_guard<std::mutex> hold(m_);
    aborted_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int free_;
  std::size_t delivered_ = 0;
  bool aborted_ = false;
};

uint8_t pattern(std::size_t i) { return static_cast<uint8_t>((i * 131 + i / 251) & 0xFF); }

TEST(IbmComThreadTest, BytesReceivedOnTheLineThreadArriveWholeAndInOrder) {
  constexpr std::size_t kBytes = 200000;
  Credits credits(IbmCom::kInSize);  // outlives the receiving thread
  FakeLine line;
  IbmCom com(line.opener());
  // Whatever way the test ends, the receiving thread must not stay asleep.
  struct ReleaseReceiver {
    Credits& c;
    ~ReleaseReceiver() { c.abort(); }
  } release{credits};
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1);

  std::vector<uint8_t> arriving(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) arriving[i] = pattern(i);
  line.port->start_receiving(
      arriving, [&] { credits.take(); }, [&] { credits.delivered(); });

  std::vector<uint8_t> got;
  got.reserve(kBytes);
  uint8_t block[97];
  while (got.size() < kBytes) {
    int16_t n = com.check_port_hw(1);
    ASSERT_GE(n, 0);
    if (n == 0) {
      ASSERT_TRUE(credits.wait_delivered_beyond(got.size()));
      // A byte handed over is counted before the handler returns.
      ASSERT_GT(com.check_port_hw(1), 0) << "received bytes not counted after " << got.size();
      continue;
    }
    // Both main-side reads: single bytes and blocks.
    if (got.size() % 2 == 0) {
      for (int16_t k = 0; k < n; ++k) got.push_back(static_cast<uint8_t>(com.getc_com(1)));
      credits.give(n);
    } else {
      int16_t m = com.gets_com(block, sizeof block, 1);
      ASSERT_GT(m, 0);
      got.insert(got.end(), block, block + m);
      credits.give(m);
    }
    ASSERT_EQ(com.in_buffer(1).check_circ_buffer_over(), 0);
  }
  com.reset_port(1);
  ASSERT_EQ(got.size(), kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) ASSERT_EQ(got[i], arriving[i]) << "byte " << i;
  EXPECT_EQ(com.check_port_hw(1), 0);
}

TEST(IbmComThreadTest, QueuedOrdersLeaveInOrderWhileTheTransmitterRuns) {
  constexpr std::size_t kOrders = 5000;
  FakeLine line;
  IbmCom com(line.opener());
  ASSERT_EQ(com.init_handl(1), 1);
  com.init_buffer_out(1);
  line.port->start_transmitting();

  std::vector<uint8_t> expected;
  std::size_t next = 0;
  for (std::size_t k = 0; k < kOrders; ++k) {
    std::vector<uint8_t> order(1 + k % 37);
    for (auto& b : order) b = pattern(next++);
    while (com.putsi_com(1, order.data(), static_cast<uint16_t>(order.size())) == 0) {
      // Full: sleep until the transmitter made room, as send_com waits a tick.
      ASSERT_TRUE(line.port->wait_sent([&](const std::vector<uint8_t>&) {
        return com.out_buffer(1).check_circ_buffer_fill() <= IbmCom::kOutSize - static_cast<int>(order.size());
      }));
    }
    expected.insert(expected.end(), order.begin(), order.end());
  }
  ASSERT_TRUE(line.port->wait_sent([&](const std::vector<uint8_t>& sent) { return sent.size() >= expected.size(); }));
  EXPECT_EQ(line.port->sent(), expected);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);
  com.reset_port(1);
}

}  // namespace
}  // namespace configurator
