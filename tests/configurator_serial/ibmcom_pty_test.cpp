// The driver on the platform's real serial line, over a pseudo-terminal.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "configurator/serial/ibmcom.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/serial_opener.h"

namespace configurator {
namespace {

constexpr auto kSafety = std::chrono::seconds(10);  // only a test that has gone wrong waits this long

// The program's wait, as the terminal's: sleeps and services the line until
// `done` holds; reads what the far end (`master`, if given) gets meanwhile.
// False when it never did.
bool serve_until(platform::LineService& lines, const std::function<bool()>& done, int master = -1,
                 std::vector<uint8_t>* far_end = nullptr) {
  const auto give_up = std::chrono::steady_clock::now() + kSafety;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    pollfd fds[1] = {{master, POLLIN, 0}};
    lines.sleep(fds, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (far_end && (fds[0].revents & POLLIN)) {
      uint8_t buf[64];
      const ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) far_end->insert(far_end->end(), buf, buf + r);
    }
  }
  return true;
}

TEST(IbmComPtyTest, BytesCrossThePseudoTerminalBothWays) {
  platform::PseudoTerminal pty;
  pty.hold_slave_open();
  platform::LineService lines;
  IbmCom com(platform::device_opener(lines));
  com.set_device_path(1, pty.slave_path());
  ASSERT_EQ(com.init_port(1, 38, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1) << com.last_error();
  com.init_buffer_out(1);

  std::vector<uint8_t> answer(100);
  std::iota(answer.begin(), answer.end(), 0x80);
  ASSERT_EQ(write(pty.master_fd(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  ASSERT_TRUE(serve_until(lines, [&] { return com.check_port_hw(1) >= static_cast<int16_t>(answer.size()); }))
      << "received " << com.check_port_hw(1);
  std::vector<uint8_t> got(answer.size());
  EXPECT_EQ(com.gets_com(got.data(), static_cast<int16_t>(got.size()), 1), static_cast<int16_t>(got.size()));
  EXPECT_EQ(got, answer);

  std::vector<uint8_t> order(60);
  std::iota(order.begin(), order.end(), 1);
  ASSERT_EQ(com.putsi_com(1, order.data(), static_cast<uint16_t>(order.size())), 1);
  std::vector<uint8_t> sent;
  ASSERT_TRUE(serve_until(lines, [&] { return sent.size() >= order.size(); }, pty.master_fd(), &sent))
      << "sent " << sent.size();
  EXPECT_EQ(sent, order);
  EXPECT_EQ(com.out_buffer(1).check_circ_buffer_fill(), 0);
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

  platform::LineService lines;
  IbmCom com(platform::device_opener(lines));
  com.set_device_path(1, link);
  ASSERT_EQ(com.init_port(1, 96, 'n', 8, 1), 1);
  ASSERT_EQ(com.init_handl(1), 1) << com.last_error();
  com.init_buffer_out(1);
  EXPECT_FALSE(com.line_lost(1));

  // The far end goes: the line reports it, and wakes the sleeper to say so.
  first.reset();
  unlink(link.c_str());
  ASSERT_TRUE(serve_until(lines, [&] { return com.line_lost(1); })) << "the loss was never told";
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
  ASSERT_TRUE(serve_until(lines, [&] { return sent.size() >= 10; }, second.master_fd(), &sent))
      << "sent " << sent.size();
  EXPECT_EQ(sent, std::vector<uint8_t>(order, order + 10));
  EXPECT_EQ(com.reset_port(1), 1);
  unlink(link.c_str());
  rmdir(dir);
}

TEST(IbmComPtyTest, ADeviceThatIsNotThereIsReportedByName) {
  platform::LineService lines;
  IbmCom com(platform::device_opener(lines));
  com.set_device_path(2, "/nonexistent-kep4700-dir/ttyX");
  EXPECT_EQ(com.init_handl(2), 0);
  EXPECT_NE(com.last_error().find("/nonexistent-kep4700-dir/ttyX"), std::string::npos) << com.last_error();
}

}  // namespace
}  // namespace configurator
