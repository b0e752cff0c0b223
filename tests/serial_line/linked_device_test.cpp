// A device named by a link, as /dev/serial/by-id names an adapter: the line
// opens through it and carries frames, it is refused for what it leads to,
// it and its device are one line for the exclusive lock, and messages name
// the link as given. The links lead to pseudo-terminals and files in a
// directory of our own.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frames/frame_envelope.h"
#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"
#include "tests/support/pty_line_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using test_support::Outbox;

// An order to axis 1 and its answer, each a whole frame.
std::string frame(const std::string& body) {
  uint8_t buf[32];
  frames::FrameBuilder b(buf);
  b.address(1).bytes({reinterpret_cast<const uint8_t*>(body.data()), body.size()});
  const size_t n = b.finish();
  return std::string(reinterpret_cast<const char*>(buf), n);
}

class LinkedDevice : public test_support::PtyLineFixture {
 protected:
  std::string link(const std::string& name, const std::string& target) {
    const std::string at = dir_.file(name);
    fs::create_symlink(target, at);
    return at;
  }
  platform::OpenResult open(const std::string& path) { return platform::open_serial_port(path, {}, lines_); }

  test_support::ScratchDir dir_{"linked_device"};
};

struct LinkCase {
  const char* name;
  // The path to open, made in `dir` for the pseudo-terminal `pty`.
  std::function<std::string(LinkedDevice& t, const std::string& dir, const std::string& pty)> make;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkKinds : public LinkedDevice, public ::testing::WithParamInterface<LinkCase> {
 public:
  using LinkedDevice::link;
};

TEST_P(LinkKinds, OpensAndCarriesFramesBothWays) {
  const std::string path = GetParam().make(*this, dir_.path(), pty_->slave_path());
  platform::OpenResult r = open(path);
  ASSERT_NE(r.port, nullptr) << r.error;
  auto* port = static_cast<platform::PosixSerialPort*>(r.port.get());
  EXPECT_EQ(port->path(), path) << "the line keeps the name it was given";

  std::string received;
  port->set_receive_handler([&](uint8_t b) { received.push_back(static_cast<char>(b)); });
  Outbox outbox;
  port->set_transmit_source(&outbox);
  const std::string order = frame("R0"), answer = frame("R00012");
  outbox.put(order);
  port->kick_transmitter();
  ASSERT_TRUE(serve_until([&] { return far_end_.size() >= order.size(); }));
  EXPECT_EQ(far_end_, order);

  ASSERT_EQ(::write(pty_->master_fd(), answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  ASSERT_TRUE(serve_until([&] { return received.size() >= answer.size(); }));
  EXPECT_EQ(received, answer);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkKinds,
    ::testing::Values(
        LinkCase{"absolute",
                 [](LinkedDevice& t, const std::string&, const std::string& pty) {
                   return static_cast<LinkKinds&>(t).link("usb-FTDI_FT232R_A50285BI-if00-port0", pty);
                 }},
        LinkCase{"relative_as_udev_makes_them",
                 [](LinkedDevice& t, const std::string& dir, const std::string& pty) {
                   return static_cast<LinkKinds&>(t).link("usb-relative", fs::relative(pty, dir).string());
                 }},
        LinkCase{"link_to_a_link",
                 [](LinkedDevice& t, const std::string&, const std::string& pty) {
                   auto& k = static_cast<LinkKinds&>(t);
                   return k.link("outer", k.link("inner", pty));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  // Makes what the link leads to in `dir`; returns its path.
  std::function<std::string(const std::string& dir)> target;
  std::string text;  // after "LINK (TARGET): " or, for a dangling link, "LINK: "
  bool dangling = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LinkRefusal : public LinkedDevice, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LinkRefusal, NamesTheLinkAndWhatItLeadsTo) {
  const RefusalCase& c = GetParam();
  const std::string target = c.target(dir_.path());
  const std::string path = link("usb-Adapter-if00-port0", target);
  const platform::OpenResult r = open(path);
  EXPECT_EQ(r.port, nullptr);
  const std::string name = c.dangling ? path : path + " (" + fs::canonical(target).string() + ")";
  EXPECT_EQ(r.error, name + ": " + c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LinkRefusal,
    ::testing::Values(
        RefusalCase{"regular_file",
                    [](const std::string& d) {
                      std::ofstream(d + "/ttyUSB0") << "data";
                      return d + "/ttyUSB0";
                    },
                    "not a serial device (a regular file)"},
        RefusalCase{"directory",
                    [](const std::string& d) {
                      fs::create_directory(d + "/sub");
                      return d + "/sub";
                    },
                    "not a serial device (a directory)"},
        RefusalCase{"pipe",
                    [](const std::string& d) {
                      mkfifo((d + "/fifo").c_str(), 0600);
                      return d + "/fifo";
                    },
                    "not a serial device (a pipe)"},
        RefusalCase{"nothing_the_adapter_was_pulled", [](const std::string& d) { return d + "/ttyUSB3"; },
                    "No such file or directory (no such device; check the path or that the adapter is plugged in)",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkedDevice, AFileBehindALinkIsLeftAsItWas) {
  const std::string file = dir_.file("ttyUSB0");
  std::ofstream(file) << "data";
  EXPECT_EQ(open(link("by-id-name", file)).port, nullptr);
  std::ifstream in(file);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "data");
}

// However it is named, a device is one line: held under one name, it is
// refused under every other, and free again under all once let go.
TEST_F(LinkedDevice, ALinkAndItsDeviceAreOneLine) {
  const std::string device = pty_->slave_path();
  const std::string first = link("usb-first", device), second = link("usb-second", device);
  const std::vector<std::string> names = {first, second, device};
  for (const std::string& holder : names) {
    platform::OpenResult held = open(holder);
    ASSERT_NE(held.port, nullptr) << held.error;
    for (const std::string& other : names) {
      if (other == holder) continue;
      const platform::OpenResult refused = open(other);
      EXPECT_EQ(refused.port, nullptr) << holder << " held, " << other << " opened";
      const std::string name = other == device ? device : other + " (" + device + ")";
      EXPECT_EQ(refused.error, name + ": in use by another program");
    }
  }
}

TEST_F(LinkedDevice, ALostLineIsNamedByItsLink) {
  auto pty = std::make_unique<platform::PseudoTerminal>();
  const std::string path = link("usb-pulled", pty->slave_path());
  platform::OpenResult r = open(path);
  ASSERT_NE(r.port, nullptr) << r.error;
  r.port->set_receive_handler([](uint8_t) {});
  pty.reset();  // the far end goes, as an adapter pulled out
  ASSERT_TRUE(serve_until([&] { return r.port->lost(); }));
  EXPECT_EQ(r.port->lost_reason().rfind(path + ": ", 0), 0u) << r.port->lost_reason();
}

}  // namespace
