// "/COMn" on Windows: Windows names its ports COMn for any n, so the number
// reaches the port whatever it is, in both programs; on the PC's range the
// programs stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurator/command_line.h"
#include "tests/flashprog/tarn_harness.h"

namespace {

struct ConfiguratorCase {
  const char* name;
  std::vector<std::string> args;
  int port;
  std::string device;  // the line opened in place of the port's own; "" for none
};

void PrintTo(const ConfiguratorCase& c, std::ostream* os) { *os << c.name; }

class ConfiguratorComOption : public testing::TestWithParam<ConfiguratorCase> {};

TEST_P(ConfiguratorComOption, NamesThePort) {
  const ConfiguratorCase& c = GetParam();
  const configurator::Settings s = configurator::read_command_line(c.args);
  EXPECT_EQ(s.port, c.port);
  EXPECT_EQ(s.device_path, c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ConfiguratorComOption,
    testing::Values(ConfiguratorCase{"ThePcsRange", {"/COM3"}, 3, ""},
                    ConfiguratorCase{"PastThePcsRange", {"/com12", "/BD38"}, 1, "COM12"},
                    ConfiguratorCase{"DeviceOptionWins", {"/COM12", "/DEV=COM7"}, 1, "COM7"},
                    ConfiguratorCase{"NoSuchNumber", {"/COM0"}, 1, ""},
                    ConfiguratorCase{"PastWindowsPorts", {"/COM257"}, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TarnComOption, PortPastCom2IsOpenedAndShownUntilPChangesIt) {
  tarntest::TarnHarness t({"/COM12"});
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 2), "12");
  t.host.press('P');
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 2), "1 ");
  t.host.press('P');
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 2), "2 ");
  EXPECT_EQ(t.monitor.opened_paths, (std::vector<std::string>{"COM12", "COM1", "COM2"}));
}

TEST(TarnComOption, ThreeDigitsTakeTheBlankBeforeTheNumber) {
  tarntest::TarnHarness t({"/COM123"});
  t.run();
  EXPECT_EQ(t.host.text_at(76, 3, 3), "123");
  EXPECT_EQ(t.monitor.opened_paths, std::vector<std::string>{"COM123"});
}

TEST(TarnComOption, ThePcsPortsAreAsOnThePc) {
  tarntest::TarnHarness t({"/COM2"});
  t.run();
  EXPECT_EQ(t.host.text_at(77, 3, 2), "2 ");
  EXPECT_EQ(t.monitor.opened_paths, std::vector<std::string>{"COM2"});
}

}  // namespace
