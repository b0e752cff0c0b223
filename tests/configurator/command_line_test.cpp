/*
 * Feeds argument lists to read_command_line and compares the Settings it returns, with no terminal
 * or port involved. The larger cases are table rows run by one loop, which names the arguments in
 * the failure text so that a failing row can be found. Together they fix an order: path options
 * and /SIM are taken out first, and port and speed are then looked for in the upper-cased, cut
 * text left in params.
 */
#include "configurator/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace configurator {
namespace {

using Args = std::vector<std::string>;

// Both results are compared for each row, so a row that names only a port also proves that the
// speed stays at 96, and one that names only a speed that the port stays at 1.
struct PortSpeedCase {
  Args args;
  int port;
  int baudrate;
};

TEST(CommandLine, PortAndSpeed) {
  // A number that is not accepted gives the default, not the nearest choice: /COM5 and /COM0 both
  // end at port 1, /BD192 at 96.
  const PortSpeedCase cases[] = {
      {{}, 1, 96},
      {{"/com3"}, 3, 96},
      {{"/COM4"}, 4, 96},
      {{"/COM5"}, 1, 96},
      {{"/COM0"}, 1, 96},
      {{"/COM"}, 1, 96},
      {{"/COM-2"}, 1, 96},
      {{"/COM", "2"}, 2, 96},  // strtol skips the blank that joins the arguments
      {{"/BD19"}, 1, 19},
      {{"/bd38"}, 1, 38},
      {{"/BD9600"}, 1, 96},
      {{"/BD192"}, 1, 96},
      {{"/COM2/BD19"}, 2, 19},
      {{"/BD38", "/COM3"}, 3, 38},
      {{"/COM2", "/COM3"}, 2, 96},  // the first occurrence counts
      {{"/COM99999999999999999999999"}, 1, 96},
  };
  for (const auto& c : cases) {
    const Settings s = read_command_line(c.args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(s.port, c.port) << shown;
    EXPECT_EQ(s.baudrate, c.baudrate) << shown;
  }
}

TEST(CommandLine, CommandTextIsTheTailUpperCasedAndCut) {
  EXPECT_EQ(read_command_line({}).params, "");
  EXPECT_EQ(read_command_line({"/msgin=abc.txt", "/com2"}).params, " /MSGIN=ABC.TXT /COM2");
  // The 120 letters alone pass the limit, so /COM3 is cut off before the port is looked for.
  const Settings s = read_command_line({std::string(120, 'x') + "/COM3"});
  EXPECT_EQ(s.params.size(), kParamsMax);
  EXPECT_EQ(s.port, 1) << "options after the 99th character are not seen";
}

TEST(CommandLine, DevicePathIsOursAndKeepsItsCase) {
  const Settings s = read_command_line({"/DEV=/dev/combo"});
  EXPECT_EQ(s.device_path, "/dev/combo");
  EXPECT_EQ(s.port, 1) << "the path must not be read as /COM";
  EXPECT_EQ(s.params, "");

  // Options in front of /dev= in the same argument still count, while /BD38 inside the path does
  // not; the speed comes from the separate /BD19.
  const Settings t = read_command_line({"/com2/dev=/tmp/Link/BD38", "/BD19"});
  EXPECT_EQ(t.device_path, "/tmp/Link/BD38");
  EXPECT_EQ(t.port, 2);
  EXPECT_EQ(t.baudrate, 19);
}

TEST(CommandLine, FirstDevicePathCountsAndEveryOneIsTakenOut) {
  // The second path contains /com4, so port 1 shows that it was removed and not just passed over.
  const Settings s = read_command_line({"/DEV=/dev/ttyUSB0", "/DEV=/dev/com4"});
  EXPECT_EQ(s.device_path, "/dev/ttyUSB0");
  EXPECT_EQ(s.port, 1);
  EXPECT_EQ(s.params, "");
}

// "/TRACE=" comes out first like "/DEV=": the rest of its argument is the
// file, never read as options; of "/DEV=" and "/TRACE=" in one argument the
// first takes the rest.
TEST(CommandLine, TraceFileIsOursLikeTheDevicePath) {
  struct Case {
    Args args;
    // nullopt means no /TRACE= was given; an empty string means it was given without a name.
    std::optional<std::string> trace;
    std::string device;
    std::string params;
    int port;
    bool simulated;
  } cases[] = {
      {{}, std::nullopt, "", "", 1, false},
      {{"/TRACE=run.trace"}, "run.trace", "", "", 1, false},
      {{"/trace=Runs/COM2.txt"}, "Runs/COM2.txt", "", "", 1, false},
      {{"/COM2/TRACE=/tmp/BD38", "/BD19"}, "/tmp/BD38", "", " /COM2 /BD19", 2, false},
      {{"/TRACE=a", "/TRACE=b"}, "a", "", "", 1, false},
      {{"/TRACE="}, "", "", "", 1, false},
      {{"/DEV=/dev/x/TRACE=t"}, std::nullopt, "/dev/x/TRACE=t", "", 1, false},
      {{"/TRACE=t/DEV=/dev/x"}, "t/DEV=/dev/x", "", "", 1, false},
      {{"/TRACE=t", "/DEV=/dev/x"}, "t", "/dev/x", "", 1, false},
      {{"/TRACE=t/SIM"}, "t/SIM", "", "", 1, false},
      {{"/SIM/TRACE=t"}, "t", "", "", 1, true},
      {{"/TRACEX"}, std::nullopt, "", " /TRACEX", 1, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const Settings s = read_command_line(c.args);
    EXPECT_EQ(s.trace_path, c.trace) << shown;
    EXPECT_EQ(s.device_path, c.device) << shown;
    EXPECT_EQ(s.params, c.params) << shown;
    EXPECT_EQ(s.port, c.port) << shown;
    EXPECT_EQ(s.simulated, c.simulated) << shown;
  }
}

// /SIM counts only as a whole option: cut out of /COM2/SIM/BD19 it lets its neighbours close up,
// while /SIMPLE stays in the text.
TEST(CommandLine, SimulatedDriveOption) {
  struct Case {
    Args args;
    bool simulated;
    std::string params;
  } cases[] = {
      {{"/SIM"}, true, ""},
      {{"/sim"}, true, ""},
      {{"/COM2/SIM/BD19"}, true, " /COM2/BD19"},
      {{"/SIMPLE"}, false, " /SIMPLE"},
      {{"/DEV=/tmp/SIM"}, false, ""},
      {{"/BD38"}, false, " /BD38"},
  };
  for (const auto& c : cases) {
    const Settings s = read_command_line(c.args);
    EXPECT_EQ(s.simulated, c.simulated) << c.args[0];
    EXPECT_EQ(s.params, c.params) << c.args[0];
  }
  EXPECT_EQ(read_command_line({"/COM2/SIM/BD19"}).baudrate, 19);
}

}  // namespace
}  // namespace configurator
