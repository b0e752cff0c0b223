// The driver on the platform's real serial line, over a pseudo-terminal.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "configurator/serial/ibmcom.h"
#include "platform/pty.h"
#include "platform/serial_opener.h"
#include "platform/wakeup.h"

namespace configurator {
namespace {

constexpr int kSafetyMs = 10000;  // only a test that has gone wrong waits this long

TEST(IbmComPtyTest, BytesCrossThePseudoTerminalBothWays) {
  platform::PseudoTerminal pty;
  pty.hold_slave_open();
  platform::Wakeup wake;
  IbmCom com(platform::device_opener(&wake));
  com.set_device_path(1, pty.slave_path());
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1) << com.last_error();
  com.init_buffer_out(1);

  std::vector<uint8_t> answer(100);
  std::iota(answer.begin(), answer.end(), 0x80);
  ASSERT_EQ(write(pty.master_fd(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  while (com.check_port_hw(1) < static_cast<int16_t>(answer.size())) {
    pollfd p{wake.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyMs), 1) << "received " << com.check_port_hw(1);
    wake.drain();
  }
  std::vector<uint8_t> got(answer.size());
  EXPECT_EQ(com.gets_com(got.data(), static_cast<int16_t>(got.size()), 1), static_cast<int16_t>(got.size()));
  EXPECT_EQ(got, answer);

  std::vector<uint8_t> order(60);
  std::iota(order.begin(), order.end(), 1);
  ASSERT_EQ(com.putsi_com(1, order.data(), static_cast<uint16_t>(order.size())), 1);
  std::vector<uint8_t> sent;
  while (sent.size() < order.size()) {
    pollfd p{pty.master_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyMs), 1) << "sent " << sent.size();
    uint8_t buf[64];
    ssize_t r = read(pty.master_fd(), buf, sizeof buf);
    if (r > 0) sent.insert(sent.end(), buf, buf + r);
  }
  EXPECT_EQ(sent, order);
  EXPECT_FALSE(com.line_lost(1));
  EXPECT_EQ(com.reset_port(1), 1);
}

// A device path that goes away and comes back, as drivesim's link does when
// it hangs up: the same path then leads to a new pseudo-terminal.
TEST(IbmComPtyTest, LineThatHangsUpIsLostAndTheSamePathOpensAgain) {
  char dir[] = "/tmp/ibmcom-pty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/line";
  auto first = std::make_unique<platform::PseudoTerminal>();
  ASSERT_EQ(symlink(first->slave_path().c_str(), link.c_str()), 0);

  platform::Wakeup wake;
  IbmCom com(platform::device_opener(&wake));
  com.set_device_path(1, link);
  ASSERT_EQ(com.init_port(1, 96, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1) << com.last_error();
  com.init_buffer_out(1);
  EXPECT_FALSE(com.line_lost(1));

  // The far end goes: the line reports it, and wakes the sleeper to say so.
  first.reset();
  unlink(link.c_str());
  while (!com.line_lost(1)) {
    pollfd p{wake.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyMs), 1) << "the loss was never told";
    wake.drain();
  }
  EXPECT_NE(com.lost_reason(1).find(link), std::string::npos) << com.lost_reason(1);
  uint8_t order[10] = {2, '1', 'R', '0', '0', '0', '0', '0', 3, 0};
  EXPECT_EQ(com.putsi_com(1, order, 10), 1) << "taken, and gone with the line";
  EXPECT_EQ(com.init_handl(1), 0) << "nothing there yet";
  EXPECT_TRUE(com.line_lost(1));

  platform::PseudoTerminal second;
  ASSERT_EQ(symlink(second.slave_path().c_str(), link.c_str()), 0);
  ASSERT_EQ(com.init_handl(1), 1) << com.last_error();
  com.init_buffer_out(1);
  EXPECT_FALSE(com.line_lost(1));
  ASSERT_EQ(com.putsi_com(1, order, 10), 1);
  std::vector<uint8_t> sent;
  while (sent.size() < 10) {
    pollfd p{second.master_fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, kSafetyMs), 1) << "sent " << sent.size();
    uint8_t buf[16];
    const ssize_t r = read(second.master_fd(), buf, sizeof buf);
    if (r > 0) sent.insert(sent.end(), buf, buf + r);
  }
  EXPECT_EQ(sent, std::vector<uint8_t>(order, order + 10));
  EXPECT_EQ(com.reset_port(1), 1);
  unlink(link.c_str());
  rmdir(dir);
}

TEST(IbmComPtyTest, ADeviceThatIsNotThereIsReportedByName) {
  platform::Wakeup wake;
  IbmCom com(platform::device_opener(&wake));
  com.set_device_path(2, "/nonexistent-kep4700-dir/ttyX");
  EXPECT_EQ(com.init_handl(2), 0);
  EXPECT_NE(com.last_error().find("/nonexistent-kep4700-dir/ttyX"), std::string::npos) << com.last_error();
}

}  // namespace
}  // namespace configurator
