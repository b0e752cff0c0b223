// The wake-up between the line's threads and the sleeping program: what a
// notify leaves for the sleeper, and that none is ever lost.
#include "platform/wakeup.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool readable(const platform::Wakeup& w, int timeout_ms) {
  pollfd p{w.fd(), POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

int bytes_in_pipe(const platform::Wakeup& w) {
  int n = -1;
  ioctl(w.fd(), FIONREAD, &n);
  return n;
}

TEST(Wakeup, NotifiesBeforeADrainCostOneWrite) {
  platform::Wakeup w;
  EXPECT_FALSE(readable(w, 0));
  for (int i = 0; i < 100; ++i) w.notify();
  EXPECT_TRUE(readable(w, 0));
  EXPECT_EQ(bytes_in_pipe(w), 1);
  w.drain();
  EXPECT_FALSE(readable(w, 0));
  w.notify();
  EXPECT_TRUE(readable(w, 0)) << "a notify after the drain wakes the sleeper again";
  w.drain();
  EXPECT_FALSE(readable(w, 0));
}

// A sleeper that drains, looks at what was handed over and sleeps again while
// another thread hands over and notifies as fast as it can: it must never
// sleep through a hand-over.
TEST(Wakeup, NoHandOverIsSleptThrough) {
  constexpr int kHandOvers = 200000;
  platform::Wakeup w;
  std::atomic<int> handed_over{0};
  std::thread line([&] {
    for (int i = 1; i <= kHandOvers; ++i) {
      handed_over.store(i, std::memory_order_release);
      w.notify();
    }
  });
  int seen = 0;
  bool lost = false;
  while (seen < kHandOvers) {
    const int now = handed_over.load(std::memory_order_acquire);
    if (now != seen) {
      seen = now;
      continue;
    }
    if (!readable(w, 5000)) {  // only reached when a notify was lost
      lost = true;
      break;
    }
    w.drain();
  }
  line.join();
  EXPECT_FALSE(lost) << "slept with " << handed_over.load() - seen << " hand-overs unseen";
  EXPECT_EQ(seen, kHandOvers);
}

}  // namespace
