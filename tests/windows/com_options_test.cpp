// "/COMn" on Windows: Windows names its ports COMn for any n, so the number
// reaches the port whatever it is, in both programs; on the PC's range the
// programs stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configurator/command_line.h"
#include "configurator/jobs/job_options.h"
#include "flashprog/jobs/job_options.h"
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

// The jobs' --port N takes what /COMn takes.
TEST(JobPortOption, TakesTheNumbersOfComN) {
  const struct {
    const char* n;
    bool taken;
    int port;                   // 4700U: the PC's port, or 1 with a device of its own
    std::string device;         // 4700U: the line opened in place of the port's own
    std::string tarn_device;
  } cases[] = {{"2", true, 2, "", "COM2"},          {"4", true, 4, "", "COM4"},
               {"5", true, 1, "COM5", "COM5"},      {"256", true, 1, "COM256", "COM256"},
               {"0", false, 0, "", ""},             {"257", false, 0, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto cfg = configurator::jobs::parse_job_options({"--backup", "B.CFG", "--port", c.n});
    const auto tarn = flashprog::jobs::parse_job_options({"--read", "0:0x7F", "-o", "R.HEX", "--port", c.n});
    ASSERT_EQ(cfg.options.has_value(), c.taken) << cfg.error;
    ASSERT_EQ(tarn.options.has_value(), c.taken) << tarn.error;
    if (!c.taken) continue;
    EXPECT_EQ(cfg.options->port, c.port);
    EXPECT_EQ(cfg.options->device_path, c.device);
    EXPECT_EQ(tarn.options->device, c.tarn_device);
  }
}

}  // namespace
