// The jobs' command line: what each good line asks for, and why each bad
// one is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashprog/jobs/job_options.h"
#include "platform/native.h"
#include "platform/serial_port.h"

namespace {

using flashprog::jobs::JobKind;
using flashprog::jobs::JobOptions;
using flashprog::jobs::parse_job_options;

struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  // Checks of the options read.
  std::function<void(const JobOptions&)> check;
};

void PrintTo(const GoodLine& c, std::ostream* os) { *os << c.name; }

class GoodLines : public testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, AskForWhatTheySay) {
  auto parsed = parse_job_options(GetParam().args);
  ASSERT_TRUE(parsed.options) << parsed.error;
  GetParam().check(*parsed.options);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, GoodLines,
    testing::Values(
        GoodLine{"ProgramWithDefaults", {"--program", "fw.hex"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kProgram);
                   EXPECT_EQ(o.file, "fw.hex");
                   EXPECT_FALSE(o.verify_after);
                   EXPECT_EQ(o.device, platform::com_port_device(1));
                   EXPECT_EQ(o.baud, 9600u);
                   EXPECT_EQ(o.axis, 1);
                 }},
        // --verify after --program, or before it, is the read-back.
        GoodLine{"ProgramThenVerify", {"--verify", "--program", "fw.hex", "--boot"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kProgram);
                   EXPECT_EQ(o.file, "fw.hex");
                   EXPECT_TRUE(o.verify_after);
                   EXPECT_TRUE(o.boot);
                 }},
        GoodLine{"VerifyNamesTheFile", {"--verify", "fw.hex", "--port", "2", "--baud=19200", "--axis", "12"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kVerify);
                   EXPECT_EQ(o.file, "fw.hex");
                   EXPECT_EQ(o.device, platform::com_port_device(2));
                   EXPECT_EQ(o.baud, 19200u);
                   EXPECT_EQ(o.axis, 12);
                 }},
        // After "=" the file, whatever it looks like.
        GoodLine{"VerifyFileAfterEquals", {"--verify=--fw.hex"}, [](const JobOptions& o) { EXPECT_EQ(o.file, "--fw.hex"); }},
        GoodLine{"RawBinaryWithAddress", {"--program=fw.BIN", "--address", "0x8000", "--device", "/dev/ttyUSB3"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.file, "fw.BIN");
                   EXPECT_EQ(o.address, 0x8000u);
                   EXPECT_EQ(o.device, "/dev/ttyUSB3");
                 }},
        GoodLine{"ReadARange", {"--read", "0x8000:0x9000", "-o", "OUT.HEX", "--quiet", "--json", "--axis", "0"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kRead);
                   EXPECT_EQ(o.read_from, 0x8000u);
                   EXPECT_EQ(o.read_to, 0x9000u);
                   EXPECT_EQ(o.output, "OUT.HEX");
                   EXPECT_TRUE(o.quiet);
                   EXPECT_TRUE(o.json);
                   EXPECT_EQ(o.axis, 0);
                 }},
        GoodLine{"ReadToTheFlashEnd", {"--read", "0:0x100000", "--output=all.bin"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.read_to, 0x100000u);
                   EXPECT_EQ(o.output, "all.bin");
                 }},
        GoodLine{"MonitorVersion", {"--monitor-version", "--device=/dev/ttyUSB0"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kMonitorVersion);
                   EXPECT_EQ(o.device, "/dev/ttyUSB0");
                   EXPECT_FALSE(o.boot);
                 }},
        // Every job reaches the monitor, so every one can leave it for the user program.
        GoodLine{"BootWithRead", {"--read", "0:128", "-o", "x.bin", "--boot"}, [](const JobOptions& o) { EXPECT_TRUE(o.boot); }},
        GoodLine{"BootWithMonitorVersion", {"--monitor-version", "--boot"}, [](const JobOptions& o) { EXPECT_TRUE(o.boot); }},
        // --help and --version answer whatever else is on the line.
        GoodLine{"HelpWins", {"--program", "fw.hex", "--help"}, [](const JobOptions& o) { EXPECT_EQ(o.kind, JobKind::kHelp); }},
        GoodLine{"VersionWins", {"--version", "--read", "1:2"}, [](const JobOptions& o) { EXPECT_EQ(o.kind, JobKind::kVersion); }},
        // And whatever follows them, the interactive program's words too.
        GoodLine{"HelpBeforeAFileName", {"-h", "fw.hex", "/COM2"}, [](const JobOptions& o) { EXPECT_EQ(o.kind, JobKind::kHelp); }},
        GoodLine{"HelpBeforeAnUnknownOption", {"--help", "--frobnicate"},
                 [](const JobOptions& o) { EXPECT_EQ(o.kind, JobKind::kHelp); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadLine {
  const char* name;
  std::vector<std::string> args;
  std::string why;  // a part of the error
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class BadLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedSayingWhy) {
  auto parsed = parse_job_options(GetParam().args);
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find(GetParam().why), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, BadLines,
    testing::Values(
        BadLine{"NoJob", {"--device", "/dev/ttyUSB0"}, "no job given"},
        BadLine{"TwoJobs", {"--program", "a.hex", "--read", "0:128", "-o", "x.hex"}, "one job at a time"},
        BadLine{"VerifyWithoutFile", {"--verify"}, "--verify needs a file"},
        BadLine{"VerifyBeforeAnOption", {"--verify", "--boot", "fw.hex"}, "--verify needs a file"},
        BadLine{"VerifyFileWithProgram", {"--program", "a.hex", "--verify=b.hex"}, "takes no file with --program"},
        BadLine{"UnknownOption", {"--program", "a.hex", "--force"}, "unknown option '--force'"},
        BadLine{"StrayArgument", {"--program", "a.hex", "b.hex"}, "unexpected argument 'b.hex'"},
        BadLine{"MissingValue", {"--program"}, "option --program needs a value"},
        BadLine{"BaudNotOfTheMonitor", {"--monitor-version", "--baud", "38400"}, "bad value '38400' for --baud"},
        BadLine{"AxisTooHigh", {"--monitor-version", "--axis", "16"}, "bad value '16' for --axis"},
        BadLine{"AxisNotANumber", {"--monitor-version", "--axis", "1x"}, "bad value '1x' for --axis"},
        BadLine{"NegativeAxis", {"--monitor-version", "--axis", "-1"}, "bad value '-1' for --axis"},
        BadLine{"PortPastComNumbers", {"--monitor-version", "--port", "257"}, "bad value '257' for --port"},
        BadLine{"DeviceAndPort", {"--monitor-version", "--port", "1", "--device", "/dev/ttyUSB0"}, "name the line twice"},
        BadLine{"FlagWithValue", {"--monitor-version", "--quiet=yes"}, "--quiet takes no value"},
        BadLine{"HelpWithValue", {"--help=all"}, "option --help takes no value"},
        BadLine{"ReadBackwards", {"--read", "0x9000:0x8000", "-o", "x.hex"}, "bad value '0x9000:0x8000'"},
        BadLine{"ReadPastFlash", {"--read", "0:0x100001", "-o", "x.hex"}, "bad value"},
        BadLine{"ReadWithoutColon", {"--read", "0x8000", "-o", "x.hex"}, "bad value"},
        BadLine{"ReadWithoutOutput", {"--read", "0:128"}, "--read needs -o"},
        BadLine{"OutputOfOtherKind", {"--read", "0:128", "-o", "x.s19"}, "must end in .hex or .bin"},
        BadLine{"OutputWithoutRead", {"--program", "a.hex", "-o", "x.hex"}, "-o is for --read"},
        BadLine{"BinaryWithoutAddress", {"--program", "fw.bin"}, "a raw binary needs --address"},
        BadLine{"AddressPastFlash", {"--program", "fw.bin", "--address", "0x100000"}, "bad value"},
        BadLine{"AddressWithoutFile", {"--monitor-version", "--address", "0"}, "--address is for a raw binary"},
        BadLine{"BootAlone", {"--boot"}, "no job given"}),
    [](const auto& info) { return std::string(info.param.name); });

// COM3 and up are Windows' own ports only; elsewhere TARN has the PC's two.
TEST(JobPort, PastCom2IsRefusedWhereThePlatformNamesNoMore) {
  if (platform::kHighestComNumber > 2) GTEST_SKIP() << "this platform names COM ports up to " << platform::kHighestComNumber;
  const auto parsed = parse_job_options({"--monitor-version", "--port", "3"});
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find("bad value '3' for --port"), std::string::npos) << parsed.error;
}

}  // namespace
