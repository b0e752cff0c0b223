// The jobs' line: which received bytes an order's answer is looked for in,
// and the ends of its waits. The test is the line's service: each wait runs
// the next step of a script on the fake port.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "flashprog/jobs/job_link.h"
#include "tests/configurator_serial/fake_serial_port.h"

namespace {

using flashprog::jobs::JobLink;

class ScriptedWaiter : public platform::Waiter {
 public:
  explicit ScriptedWaiter(platform::ManualTickClock& clock) : clock_(clock) {}
  std::deque<std::function<void()>> steps;
  int waits = 0;

  void wait(std::optional<int32_t> d) override { wait_for_line(d); }
  void wait_for_line(std::optional<int32_t> deadline) override {
    ++waits;
    if (!steps.empty()) {
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
      return;
    }
    if (!deadline) throw std::logic_error("a wait without a deadline that nothing ends");
    clock_.set(*deadline);
  }

 private:
  platform::ManualTickClock& clock_;
};

struct LinkFixture {
  LinkFixture() : link(line.opener(), waiter, clock) { EXPECT_EQ(link.open("/dev/fake", 19200), ""); }
  serialtest::FakeSerialPort& port() { return *line.port; }

  platform::ManualTickClock clock;
  ScriptedWaiter waiter{clock};
  serialtest::FakeLine line;
  JobLink link;
};

const std::vector<uint8_t> kFrame = {0x02, '1', 'V', ' ', 0x03, 0x66};

struct Case {
  const char* name;
  JobLink::Answer answer;
  std::vector<uint8_t> kept;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WhatAnAnswerIsLookedFor : public testing::TestWithParam<Case> {};

// A NAK that comes while the frame is still going out answers an earlier
// frame; the ACK after its last byte answers this one.
TEST_P(WhatAnAnswerIsLookedFor, AmongTheBytesReceived) {
  LinkFixture f;
  f.waiter.steps.push_back([&] {
    f.port().receive({0x15});
    f.port().drain_transmitter(3);
  });
  f.waiter.steps.push_back([&] {
    f.port().drain_transmitter();
    f.port().receive({0x06});
  });
  ASSERT_TRUE(f.link.send(kFrame, GetParam().answer));
  EXPECT_EQ(f.port().sent(), kFrame);
  EXPECT_EQ(f.link.received(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(JobLink, WhatAnAnswerIsLookedFor,
                         testing::Values(Case{"OrderAnswered", JobLink::Answer::kFollows, {0x06}},
                                         Case{"AnyByteCounts", JobLink::Answer::kAny, {0x15, 0x06}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JobLinkSend, LineLostOnTheWaySaysSoAndQueuesNothingMore) {
  LinkFixture f;
  f.waiter.steps.push_back([&] {
    f.port().drain_transmitter(2);
    f.line.lost = true;
  });
  EXPECT_FALSE(f.link.send(kFrame));
  EXPECT_TRUE(f.link.lost());
  f.line.lost = false;
  EXPECT_TRUE(f.port().drain_transmitter().empty()) << "what was not sent went with the line";
}

TEST(JobLinkWait, EndsAtItsDeadlineOrWhenDone) {
  LinkFixture f;
  // Nothing comes: the wait ends once the clock has passed the deadline.
  EXPECT_FALSE(f.link.wait_until([&] { return !f.link.received().empty(); }, 10));
  EXPECT_GT(f.clock.now(), 10);
  EXPECT_LE(f.waiter.waits, 2);
  // A byte in the second wait ends it there.
  f.waiter.steps.push_back([] {});
  f.waiter.steps.push_back([&] { f.port().receive({0x06}); });
  const int before = f.waiter.waits;
  EXPECT_TRUE(f.link.wait_until([&] { return !f.link.received().empty(); }, f.clock.now() + 100));
  EXPECT_EQ(f.waiter.waits - before, 2);
}

}  // namespace
