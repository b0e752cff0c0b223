// The transmitter on a device of the test's, on a clock of the test's: what
// goes to the device, in which pieces and when, for each kind of device;
// a device that lags behind or refuses bytes; a service that comes late.
#include "platform/transmitter.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace platform {
namespace {

using Feed = Transmitter::Feed;

const int64_t kFrame9600 = frame_time_ns(9600);

// The program's buffer: bytes queued in frames, or unframed.
class Outbox : public TransmitSource {
 public:
  void put_frame(const std::string& bytes) {
    put(bytes);
    ends_.push_back(queued_);
  }
  void put(const std::string& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    queued_ += bytes.size();
  }
  size_t waiting() const override { return bytes_.size(); }
  uint8_t take() override {
    const uint8_t b = bytes_.front();
    bytes_.pop_front();
    return b;
  }
  size_t frame_length(size_t from) const override {
    const size_t at = queued_ - bytes_.size() + from;
    for (size_t end : ends_)
      if (end > at) return end - at;
    return 0;
  }

 private:
  std::deque<uint8_t> bytes_;
  std::vector<size_t> ends_;
  size_t queued_ = 0;
};

struct Write {
  int64_t at;
  std::string bytes;
};

class Device : public TransmitDevice {
 public:
  std::optional<size_t> write(std::span<const uint8_t> bytes) override {
    const size_t n = std::min(bytes.size(), accepts);
    if (accepts != SIZE_MAX) accepts -= n;
    if (n > 0) writes.push_back({*now, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))});
    return n;
  }
  std::optional<size_t> queued() override { return holds; }

  const int64_t* now = nullptr;
  std::vector<Write> writes;
  size_t accepts = SIZE_MAX;     // bytes it takes before it refuses
  std::optional<size_t> holds;   // what it says it holds
};

class TransmitterTest : public ::testing::Test {
 protected:
  void make(Feed feed, long baud = 9600) {
    device_.now = &now_;
    tx_ = std::make_unique<Transmitter>(device_, feed, frame_time_ns(baud));
    tx_->set_source(&outbox_);
  }
  // Services at every time the transmitter asks for until it asks no more.
  void run() {
    for (int i = 0; i < 1000; ++i) {
      const std::optional<int64_t> due = tx_->next_due();
      if (!due) return;
      now_ = std::max(now_, *due);
      tx_->service(now_, true, nullptr);
    }
    FAIL() << "the transmitter never stops";
  }
  std::vector<size_t> sizes() const {
    std::vector<size_t> s;
    for (const Write& w : device_.writes) s.push_back(w.bytes.size());
    return s;
  }
  std::string all_written() const {
    std::string s;
    for (const Write& w : device_.writes) s += w.bytes;
    return s;
  }

  int64_t now_ = 1'000'000;
  Outbox outbox_;
  Device device_;
  std::unique_ptr<Transmitter> tx_;
};

std::string order(char tag) { return std::string("\x02") + "1R" + tag + "0000\x03" + "X"; }

// Eight orders queued at once, as 4700U's page cycle does.
void queue_orders(Outbox& outbox, int n) {
  for (int i = 0; i < n; ++i) outbox.put_frame(order(static_cast<char>('0' + i)));
}

TEST_F(TransmitterTest, OnAPseudoTerminalEachOrderGoesWholeWhenItsLastFrameEnds) {
  make(Feed::kWhenSent);
  const int64_t start = now_;
  queue_orders(outbox_, 8);
  tx_->kick(now_);
  run();
  ASSERT_EQ(device_.writes.size(), 8u) << "one order a hand-over: two would be more than a burst";
  for (size_t k = 0; k < device_.writes.size(); ++k) {
    EXPECT_EQ(device_.writes[k].bytes, order(static_cast<char>('0' + k)));
    EXPECT_EQ(device_.writes[k].at, start + static_cast<int64_t>(10 * (k + 1)) * kFrame9600) << k;
  }
  EXPECT_EQ(outbox_.waiting(), 0u);
}

TEST_F(TransmitterTest, ADeviceThatPacesItselfGetsEachOrderWhenTheLineIsFreeForIt) {
  make(Feed::kWhenLineFree);
  device_.holds = 0;
  const int64_t start = now_;
  queue_orders(outbox_, 8);
  tx_->kick(now_);
  run();
  ASSERT_EQ(device_.writes.size(), 8u);
  for (size_t k = 0; k < device_.writes.size(); ++k)
    EXPECT_EQ(device_.writes[k].at, start + static_cast<int64_t>(10 * k) * kFrame9600) << k;
  EXPECT_EQ(all_written().size(), 80u);
}

// At 38400 bit/s a burst is 56 frames. A device that paces itself is given
// the whole orders that fit in one when the line is free, five; a
// pseudo-terminal's far end gets each order when a UART would have
// delivered it, one by one.
TEST_F(TransmitterTest, OrdersGoTogetherUpToABurstWhereTheDevicePacesThem) {
  for (Feed feed : {Feed::kWhenLineFree, Feed::kWhenSent}) {
    device_ = Device();
    device_.holds = 0;
    make(feed, 38400);
    queue_orders(outbox_, 8);
    tx_->kick(now_);
    run();
    if (feed == Feed::kWhenLineFree)
      EXPECT_EQ(sizes(), (std::vector<size_t>{50, 30}));
    else
      EXPECT_EQ(sizes(), std::vector<size_t>(8, 10));
  }
}

// Handed the last orders, a transmitter that feeds a device that paces
// itself is at rest while they are still on the line; orders queued then
// follow them as soon as the line is free.
TEST_F(TransmitterTest, OrdersQueuedWhileTheLineIsBusyFollowIt) {
  make(Feed::kWhenLineFree, 38400);
  device_.holds = 0;
  queue_orders(outbox_, 3);
  tx_->kick(now_);
  run();
  EXPECT_EQ(sizes(), (std::vector<size_t>{30}));
  const int64_t busy_until = now_ + 30 * frame_time_ns(38400);
  queue_orders(outbox_, 8);
  tx_->kick(now_);
  run();
  EXPECT_EQ(sizes(), (std::vector<size_t>{30, 50, 30}));
  EXPECT_EQ(device_.writes[1].at, busy_until);
}

// A block frame of 265 bytes, longer than a burst.
TEST_F(TransmitterTest, AFrameLongerThanABurstGoesWholeOnlyWhereNothingRunsAhead) {
  struct Case {
    Feed feed;
    std::vector<size_t> sizes;
  } cases[] = {
      {Feed::kWhenSent, {265}},
      {Feed::kWhenLineFree, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 13}},
      {Feed::kWhenSentInBursts, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 13}},
  };
  for (const Case& c : cases) {
    device_ = Device();
    device_.holds = 0;
    make(c.feed);
    outbox_.put_frame(std::string(265, 'b'));
    tx_->kick(now_);
    const int64_t start = now_;
    run();
    EXPECT_EQ(sizes(), c.sizes) << static_cast<int>(c.feed);
    EXPECT_EQ(all_written(), std::string(265, 'b'));
    const int64_t last = device_.writes.back().at - start;
    EXPECT_EQ(last, (c.feed == Feed::kWhenLineFree ? 252 : 265) * kFrame9600) << static_cast<int>(c.feed);
  }
}

// Bytes queued without frames (a job's link, a test's stream): a burst at a
// time, once its last frame ends.
TEST_F(TransmitterTest, UnframedBytesGoABurstAtATime) {
  make(Feed::kWhenSent);
  const int64_t start = now_;
  outbox_.put(std::string(30, 'u'));
  tx_->kick(now_);
  run();
  EXPECT_EQ(sizes(), (std::vector<size_t>{14, 14, 2}));
  EXPECT_EQ(device_.writes[0].at, start + 14 * kFrame9600);
  EXPECT_EQ(device_.writes[2].at, start + 30 * kFrame9600);
}

// The device says it still holds more than a couple of bytes: slower than
// our clock. The next order waits, and its time moves with it.
TEST_F(TransmitterTest, ALaggingDeviceHoldsTheScheduleBack) {
  make(Feed::kWhenLineFree);
  queue_orders(outbox_, 2);
  device_.holds = 0;
  tx_->kick(now_);
  tx_->service(now_, true, nullptr);
  ASSERT_EQ(device_.writes.size(), 1u);
  now_ += 10 * kFrame9600;
  device_.holds = 6;  // four more than it may
  EXPECT_FALSE(tx_->service(now_, true, nullptr));
  EXPECT_EQ(device_.writes.size(), 1u);
  const int64_t waited = 4 * kFrame9600;
  EXPECT_EQ(tx_->next_due(), now_ + waited);
  device_.holds = 0;
  now_ += waited;
  EXPECT_TRUE(tx_->service(now_, true, nullptr));
  EXPECT_EQ(device_.writes.size(), 2u);
}

// A far end that stops reading: what the device refused goes first once it
// is writable, and what follows keeps its distance from the stall.
TEST_F(TransmitterTest, RefusedBytesGoFirstOnceTheDeviceIsWritable) {
  make(Feed::kWhenSent);
  queue_orders(outbox_, 2);
  device_.accepts = 4;
  tx_->kick(now_);
  run();
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_TRUE(tx_->wants_writable());
  EXPECT_FALSE(tx_->next_due()) << "it waits for the device, not for a time";
  const int64_t stall = 50 * kFrame9600;
  now_ += stall;
  device_.accepts = SIZE_MAX;
  EXPECT_FALSE(tx_->service(now_, false, nullptr)) << "not writable yet";
  tx_->service(now_, true, nullptr);
  EXPECT_EQ(device_.writes.back().bytes, order('0').substr(4));
  EXPECT_FALSE(tx_->wants_writable());
  const int64_t resumed = now_;
  run();
  EXPECT_EQ(all_written(), order('0') + order('1'));
  EXPECT_EQ(device_.writes.back().at, resumed + 10 * kFrame9600);
}

// Served later than it asked (a loop busy elsewhere): on a pseudo-terminal
// every order whose time has come goes, one hand-over each; a device that
// paces itself gets one, as the line stood free meanwhile.
TEST_F(TransmitterTest, ALateServiceHandsOnWhatIsOwedAnOrderAtATime) {
  for (Feed feed : {Feed::kWhenSent, Feed::kWhenLineFree}) {
    device_ = Device();
    device_.holds = 0;
    make(feed);
    queue_orders(outbox_, 8);
    tx_->kick(now_);
    now_ += 35 * kFrame9600;
    EXPECT_TRUE(tx_->service(now_, true, nullptr));
    EXPECT_EQ(sizes(), feed == Feed::kWhenSent ? std::vector<size_t>({10, 10, 10}) : std::vector<size_t>({10}));
    run();
    EXPECT_EQ(all_written().size(), 80u);
  }
}

// Served far later than that: what is due goes, the rest at the line rate
// from then on, rather than all that is owed at once.
TEST_F(TransmitterTest, FarBehindItBeginsAfreshInsteadOfFloodingTheLine) {
  make(Feed::kWhenSent);
  queue_orders(outbox_, 8);
  tx_->kick(now_);
  now_ += 200 * kFrame9600;
  const int64_t woken = now_;
  EXPECT_TRUE(tx_->service(now_, true, nullptr));
  EXPECT_EQ(sizes(), std::vector<size_t>({10}));
  run();
  ASSERT_EQ(device_.writes.size(), 8u);
  EXPECT_EQ(device_.writes[1].at, woken + 10 * kFrame9600);
}

TEST_F(TransmitterTest, AtRestUntilKickedAndStoppedByAnEmptySource) {
  make(Feed::kWhenSent);
  outbox_.put_frame(order('a'));
  EXPECT_FALSE(tx_->next_due()) << "not kicked";
  now_ += 100 * kFrame9600;
  EXPECT_FALSE(tx_->service(now_, true, nullptr));
  tx_->kick(now_);
  run();
  EXPECT_EQ(all_written(), order('a'));
  outbox_.put_frame(order('b'));
  EXPECT_FALSE(tx_->next_due()) << "found empty, it waits for the next kick";
}

// A received byte waits for the next hand-on, one wake for both, when that
// is due within a burst, or within the line time of the long frame a
// pseudo-terminal is handed whole; not when nothing waits to go, nor when
// the hand-on is further off.
TEST_F(TransmitterTest, AReceivedByteWaitsForAHandOnThatIsDueSoon) {
  struct Case {
    const char* name;
    Feed feed;
    size_t frame_bytes;  // one frame queued
    int64_t looked_at;   // bit times after the kick
    bool waits;
  };
  const Case cases[] = {
      {"an order, its end within a burst", Feed::kWhenSent, 10, 0, true},
      {"a frame of two orders held whole, at its start", Feed::kWhenSent, 20, 0, true},
      {"a frame of two orders held whole, halfway", Feed::kWhenSent, 20, 100, true},
      {"a UART is handed it when the line is free: at once", Feed::kWhenLineFree, 20, 0, true},
      {"in bursts: the first burst's end within a burst", Feed::kWhenSentInBursts, 40, 0, true},
      {"nothing queued", Feed::kWhenSent, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outbox_ = Outbox{};
    device_ = Device{};
    make(c.feed);
    if (c.frame_bytes) outbox_.put_frame(std::string(c.frame_bytes, 'x'));
    tx_->kick(now_);
    EXPECT_EQ(tx_->receive_may_wait(now_ + c.looked_at * kFrame9600 / 10), c.waits);
  }
}

TEST_F(TransmitterTest, AReceivedByteDoesNotWaitForAHandOnFurtherOffThanItsFrame) {
  make(Feed::kWhenSent);
  // A frame of three bursts, held whole; looked at before the transmitter
  // began it (a line still busy with the frame before).
  outbox_.put_frame(std::string(14, 'a'));
  outbox_.put_frame(std::string(42, 'b'));
  tx_->kick(now_);
  EXPECT_FALSE(tx_->receive_may_wait(now_ - 20 * kFrame9600)) << "its hand-on lies beyond a burst and its frame";
  EXPECT_TRUE(tx_->receive_may_wait(now_));
}

}  // namespace
}  // namespace platform
