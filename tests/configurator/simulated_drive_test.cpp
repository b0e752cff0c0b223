// "/SIM": the drivesim beside the running executable (the test's build
// directory holds both), on a link of a name of its own, gone again with the
// object, and gone too when the program dies without unwinding.
#include "platform/posix/simulated_drive.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "configurator/frames.h"
#include "platform/posix/line_service.h"
#include "platform/serial_opener.h"

namespace {

// The bytes of one order, as the line's transmitter takes them.
struct Outbox : platform::TransmitSource {
  // The front is the next byte on the wire. take() calls front() with no check, so it may be
  // called only while waiting() is above zero.
  std::deque<uint8_t> bytes;
  size_t waiting() const override { return bytes.size(); }
  uint8_t take() override {
    const uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
};

// The inner block ends the life of the drive before the last check, so the path is copied into
// link_path while the object can still be asked for it.
TEST(SimulatedDrive, StartsOnALinkOfItsOwnAndAnswers) {
  std::string link_path;
  {
    platform::SimulatedDrive sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    const std::filesystem::path link = sim.device_path();
    link_path = link;
    EXPECT_EQ(link.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(link.filename().string().rfind("kep4700-sim-", 0), 0u) << link;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link).string().rfind("/dev/pts/", 0), 0u) << "the line itself";
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and give the owner of the terminal
    // behind it.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << "a sticky temporary directory lets nobody else replace it";

    // A read of parameter 0 gets its answer.
    platform::LineService lines;
    platform::OpenResult line = platform::device_opener(lines)(sim.device_path(), platform::LineSettings{});
    ASSERT_TRUE(line.port) << line.error;
    std::string received;
    // The handler is in place before the transmitter is kicked, so no byte of the answer can come
    // before there is somewhere to put it.
    line.port->set_receive_handler([&](uint8_t b) { received.push_back(static_cast<char>(b)); });
    Outbox outbox;
    line.port->set_transmit_source(&outbox);
    std::array<uint8_t, configurator::kOutstrSize> order{};
    const int n = configurator::lay_out_order_data(order, 1, 'R', 0, 0);
    // Only the first n bytes of the array belong to the order; the rest is padding that must not
    // go out.
    outbox.bytes.assign(order.begin(), order.begin() + n);
    line.port->kick_transmitter();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.size() < 10 && std::chrono::steady_clock::now() < end)
      lines.sleep({}, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    ASSERT_GE(received.size(), 10u);
    // The literal is split because a hex escape takes every hex digit that follows: "\x021" would
    // be one character, not STX and '1'.
    EXPECT_EQ(received.substr(0, 4), "\x02" "1R0");
    line.port->close();
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link_path))) << "the link goes with the object";
}

TEST(SimulatedDrive, ProgramKilledOutrightLeavesNothingBehind) {
  // The child sends the path of its link through this pipe, since nothing else of its
  // SimulatedDrive can be seen from the parent.
  int names[2];
  ASSERT_EQ(pipe(names), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(names[0]);
    platform::SimulatedDrive sim;
    // An empty name stands for a failed start. The child still goes on to its SIGKILL, and the
    // parent finds the failure by the empty link.
    const std::string said = sim.ok() ? sim.device_path() : "";
    if (write(names[1], said.data(), said.size()) < 0) _exit(2);
    close(names[1]);
    raise(SIGKILL);  // no destructor runs
    _exit(1);
  }
  ASSERT_GT(pid, 0);
  // The parent gives up its own write end, or the read loop below would never see the end of the
  // pipe.
  close(names[1]);
  std::string link;
  char buf[512];
  for (ssize_t n; (n = read(names[0], buf, sizeof buf)) > 0;) link.append(buf, static_cast<size_t>(n));
  close(names[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_FALSE(link.empty()) << "the simulated drive did not start";
  // drivesim is told of its parent's death and removes its link as it ends.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // symlink_status does not follow the link, so a link whose terminal has already gone still
  // counts as present and the loop goes on waiting for its removal.
  while (std::filesystem::exists(std::filesystem::symlink_status(link)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link))) << link << " stayed behind";
  const std::filesystem::path base = std::filesystem::path(link).parent_path();
  EXPECT_TRUE(base == std::filesystem::temp_directory_path() || !std::filesystem::exists(base))
      << "a directory of its own stayed behind: " << base;
  for (const auto& e : std::filesystem::directory_iterator(base)) {
    const std::string name = e.path().filename();
    // rfind from position 0 is a test for a prefix, so this also finds a file named after the link
    // with something appended.
    EXPECT_NE(name.rfind(std::filesystem::path(link).filename().string(), 0), 0u) << name << " stayed behind";
  }
}

TEST(SimulatedDrive, RefusedStartSaysWhy) {
  // The argument goes through to drivesim, whose complaint must come back in error() along with
  // the class's own words.
  platform::SimulatedDrive sim({"--no-such-option"});
  EXPECT_FALSE(sim.ok());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sim.device_path())))
      << "the name it had taken is given back";
  EXPECT_NE(sim.error().find("did not start"), std::string::npos) << sim.error();
  EXPECT_NE(sim.error().find("--no-such-option"), std::string::npos) << "drivesim's own words: " << sim.error();
}

}  // namespace
