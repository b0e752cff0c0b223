/*
 * Drives a scripted host through its key queue, clock and screen helpers, with no real time
 * passing. Pressed keys wait in order in the queue: peek() looks at the front one, read() takes
 * it. Waiting moves the host's own clock tick by tick and calls on_pump on the way, so a pump can
 * deliver input or end the wait. A wait or read that nothing could ever end throws HostIdle
 * instead of hanging the test.
 */
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::key::kF1;
using testsupport::HostIdle;
using testsupport::TestHost;

TEST(TestHost, PeekKeepsReportingTheSameKeyUntilItIsRead) {
  TestHost host;
  host.press(kF1);
  host.press('a');
  EXPECT_EQ(host.peek(), 0x3B00);
  EXPECT_EQ(host.peek(), 0x3B00);
  EXPECT_EQ(host.keys_left(), 2u);
  EXPECT_EQ(host.read(), 0x3B00);
  EXPECT_EQ(platform::getkey(host), 'a');
  EXPECT_EQ(host.peek(), 0);
}

TEST(TestHost, PressTextGivesTheBiosValuesOfTheKeys) {
  TestHost host;
  host.press_text("1\r\x1b");
  EXPECT_EQ(host.read(), 0x0231);
  EXPECT_EQ(host.read(), 0x1C0D);
  EXPECT_EQ(host.read(), 0x011B);
}

TEST(TestHost, WaitWithADeadlineAdvancesTheClockToItPumpingEveryTick) {
  TestHost host;
  std::vector<int32_t> pumped_at;
  host.on_pump = [&] {
    pumped_at.push_back(host.clock.now());
    return false;
  };
  host.wait(3);
  EXPECT_EQ(host.clock.now(), 3);
  // The pump runs at the starting tick and again at the deadline itself, so three ticks of waiting
  // make four calls.
  EXPECT_EQ(pumped_at, (std::vector<int32_t>{0, 1, 2, 3}));
  host.wait(1);  // already passed
  EXPECT_EQ(host.clock.now(), 3);
}

TEST(TestHost, WaitEndsAtTheTickWhenThePumpDeliversSomething) {
  TestHost host;
  host.on_pump = [&] { return host.clock.now() == 5; };
  host.wait(100);
  EXPECT_EQ(host.clock.now(), 5);
}

TEST(TestHost, WaitReturnsAtOnceWhenAKeyIsReady) {
  TestHost host;
  host.press('x');
  host.wait(50);
  EXPECT_EQ(host.clock.now(), 0);
}

TEST(TestHost, HeldBackKeyComesAtItsTickAndHoldsBackTheKeysBehindIt) {
  TestHost host;
  host.press('a', 10);
  host.press('b');
  EXPECT_EQ(host.peek(), 0);
  host.wait(4);
  EXPECT_EQ(host.clock.now(), 4);
  EXPECT_EQ(host.peek(), 0);
  EXPECT_EQ(platform::getkey(host), 'a');
  EXPECT_EQ(host.clock.now(), 10);
  EXPECT_EQ(platform::getkey(host), 'b');
}

TEST(TestHost, WaitWithNothingToComeThrowsHostIdle) {
  TestHost host;
  EXPECT_THROW(host.wait(std::nullopt), HostIdle);
  EXPECT_THROW(host.read(), HostIdle);
}

TEST(TestHost, ReadWaitsForThePumpToMakeAKeyAppear) {
  TestHost host;
  host.on_pump = [&] {
    // The guard makes the pump press the key once. It is held back until tick 7, so the read keeps
    // waiting after the pump has queued it.
    if (host.clock.now() == 0 && host.keys_left() == 0) host.press('k', 7);
    return false;
  };
  EXPECT_EQ(platform::getkey(host), 'k');
  EXPECT_EQ(host.clock.now(), 7);
}

TEST(TestHost, ScreenHelpersReadTheConsole) {
  TestHost host;
  host.console.gotoxy(5, 3);
  host.console.textattr(0x1E);
  host.console.cprintf("hello");
  EXPECT_EQ(host.text_at(5, 3, 5), "hello");
  EXPECT_EQ(host.attr_at(5, 3), 0x1E);
  // Columns count from 1 and string positions from 0, so column 5 is position 4.
  EXPECT_EQ(host.row(3).substr(4, 5), "hello");
  host.present(host.console);
  EXPECT_EQ(host.presents(), 1u);
}

}  // namespace
