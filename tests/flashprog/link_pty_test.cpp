// The monitor link on a real line (a pseudo-terminal), serviced in the
// program's wait: bytes received reach the ring, in order, and wake the
// program; bytes sent reach the far end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "flashprog/frames.h"
#include "flashprog/monitor_link.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/serial_opener.h"
#include "tests/support/test_host.h"

namespace flashprog {
namespace {

// Joins a MonitorLink to the slave end of a pseudo-terminal while the tests play the far end
// through the master descriptor. The link opens its line through an opener made from lines, and
// on_pump sleeps in that same LineService, so the link and the waiting program share one service.
// The receiving tests call inicom first, write at the far end and then loop on host.wait until the
// ring holds what they need.
struct LinkOnPty : testing::Test {
  LinkOnPty() : h{host.console, host, host.clock, host, host, platform::device_opener(lines)}, link(h) {
    // The host sleeps in the line service, as the terminal does.
    host.on_pump = [this] { return lines.sleep({}, std::chrono::steady_clock::now() + std::chrono::seconds(2)); };
  }
  void far_end_writes(const std::string& bytes) {
    ASSERT_EQ(::write(pty.master_fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string far_end_reads(size_t n) {
    std::string got;
    // Each try polls for at most 100 ms, so fifty silent tries end after about five seconds. The
    // short string is then returned and the caller's comparison fails instead of hanging.
    for (int tries = 0; got.size() < n && tries < 50; ++tries) {
      pollfd p{pty.master_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      ssize_t r = ::read(pty.master_fd(), buf, sizeof buf);
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

  // Members are built in this order: h takes its opener from lines and its references from host,
  // and link is built on h, so neither may move below its user.
  platform::PseudoTerminal pty;
  platform::LineService lines;
  testsupport::TestHost host;
  platform::Host h;
  MonitorLink link;
};

TEST_F(LinkOnPty, ReplyReachesTheRingAndRaisesNewTel) {
  ASSERT_EQ(link.inicom(pty.slave_path(), 19200), "");
  // The literal is split because a hex escape swallows every hex digit behind it: joined, STX and
  // '1' would become one escape.
  const std::string reply = "\x02" "1V0501\x03" "\x47";
  far_end_writes(reply);
  // One wait may bring only part of the nine bytes, hence the loop; the limit of 50 keeps a lost
  // byte from hanging the test.
  for (int i = 0; i < 50 && link.unread() < static_cast<int>(reply.size()); ++i) host.wait(std::nullopt);
  ASSERT_TRUE(link.new_tel());
  std::string got;
  while (link.byte_waiting()) got += static_cast<char>(link.get_car(0));
  EXPECT_EQ(got, reply);
  EXPECT_EQ(link.in_pointer(), reply.size());
}

TEST_F(LinkOnPty, SentBytesReachTheFarEnd) {
  ASSERT_EQ(link.inicom(pty.slave_path(), 9600), "");
  link.send(kMonitorRequest);
  EXPECT_EQ(far_end_reads(2), "MR");
}

// A pseudo-terminal's far end reads what is written at once: a block frame
// goes to it whole, when its last byte's line time is over, and it never
// sees part of one.
TEST_F(LinkOnPty, ABlockFrameReachesThePseudoTerminalWhole) {
  ASSERT_EQ(link.inicom(pty.slave_path(), 19200), "");
  std::vector<int> seen;  // what the far end had at each of the program's sleeps
  auto sleep = host.on_pump;
  host.on_pump = [&] {
    int n = 0;
    ioctl(pty.master_fd(), FIONREAD, &n);
    if (seen.empty() || seen.back() != n) seen.push_back(n);
    return sleep();
  };
  Bloc data{};
  data.fill(0x5A);
  const auto frame = bloc_frame(1, 0x10, data);
  link.send(frame);
  EXPECT_EQ(seen, std::vector<int>{0});
  EXPECT_EQ(far_end_reads(frame.size()), std::string(frame.begin(), frame.end()));
}

TEST_F(LinkOnPty, ReopenAtTheOtherSpeedStartsWithAnEmptyRing) {
  ASSERT_EQ(link.inicom(pty.slave_path(), 9600), "");
  far_end_writes("abc");
  for (int i = 0; i < 50 && link.unread() < 3; ++i) host.wait(std::nullopt);
  ASSERT_EQ(link.unread(), 3);
  ASSERT_EQ(link.inicom(pty.slave_path(), 19200), "");
  EXPECT_EQ(link.in_pointer(), 0);
  EXPECT_FALSE(link.byte_waiting());
  far_end_writes("d");
  for (int i = 0; i < 50 && !link.byte_waiting(); ++i) host.wait(std::nullopt);
  EXPECT_EQ(link.get_car(0), 'd');
  EXPECT_EQ(link.out_pointer(), 1);
}

}  // namespace
}  // namespace flashprog
