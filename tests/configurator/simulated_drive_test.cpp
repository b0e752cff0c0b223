// "/SIM": the drivesim beside the running executable (the test's build
// directory holds both), on a link in a private directory, gone again with
// the object.
#include "platform/simulated_drive.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "configurator/frames.h"
#include "platform/serial_opener.h"
#include "platform/wakeup.h"

namespace {

TEST(SimulatedDrive, StartsOnAPrivateLinkAndAnswers) {
  std::string dir;
  {
    platform::SimulatedDrive sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::filesystem::path link = sim.device_path();
    dir = link.parent_path();
    EXPECT_EQ(link.filename(), "line");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the directory is the user's alone";

    // A read of parameter 0 gets its answer.
    platform::Wakeup wakeup;
    platform::OpenResult line = platform::device_opener(&wakeup)(sim.device_path(), platform::LineSettings{});
    ASSERT_TRUE(line.port) << line.error;
    std::string received;
    std::mutex m;
    line.port->set_receive_handler([&](uint8_t b) {
      std::lock_guard<std::mutex> hold(m);
      received.push_back(static_cast<char>(b));
    });
    line.port->set_transmit_source([] { return std::optional<uint8_t>(); });
    std::array<uint8_t, configurator::kOutstrSize> order{};
    const int n = configurator::lay_out_order_data(order, 1, 'R', 0, 0);
    for (int i = 0; i < n; ++i) line.port->send_byte(order[i]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m);
        if (received.size() >= 10 || std::chrono::steady_clock::now() > end) break;
      }
      pollfd p{wakeup.fd(), POLLIN, 0};
      poll(&p, 1, 100);
      wakeup.drain();
    }
    std::lock_guard<std::mutex> hold(m);
    ASSERT_GE(received.size(), 10u);
    EXPECT_EQ(received.substr(0, 4), "\x02" "1R0");
    line.port->close();
  }
  EXPECT_FALSE(std::filesystem::exists(dir)) << "the directory goes with the object";
}

TEST(SimulatedDrive, RefusedStartSaysWhy) {
  platform::SimulatedDrive sim({"--no-such-option"});
  EXPECT_FALSE(sim.ok());
  EXPECT_NE(sim.error().find("did not start"), std::string::npos) << sim.error();
  EXPECT_NE(sim.error().find("--no-such-option"), std::string::npos) << "drivesim's own words: " << sim.error();
}

}  // namespace
