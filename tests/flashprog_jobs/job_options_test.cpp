// The jobs' command line: what each good line asks for, and why each bad
// one is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashprog/jobs/job_options.h"
#include "platform/native.h"
#include "platform/serial_port.h"
#include "tests/support/scratch_dir.h"

namespace {

using flashprog::jobs::JobKind;
using flashprog::jobs::JobOptions;
using flashprog::jobs::parse_job_options;

// Argument lists go to parse_job_options, whose result holds either the options or an error text.
// Two tables drive the parameterised tests: a good line brings a function that inspects the
// options, a bad line brings a piece of the error it must cause. Two plain tests follow for what a
// table row cannot carry: a --lines file, which must first be written to a scratch directory, and
// a port number whose answer depends on the platform. The arguments start at the first option,
// with no program name before it, and the devices named need not exist.
struct GoodLine {
  const char* name;
  std::vector<std::string> args;
  // Checks of the options read.
  std::function<void(const JobOptions&)> check;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const GoodLine& c, std::ostream* os) { *os << c.name; }

class GoodLines : public testing::TestWithParam<GoodLine> {};

TEST_P(GoodLines, AskForWhatTheySay) {
  auto parsed = parse_job_options(GetParam().args);
  // The ASSERT ends the test when the line was refused, because the next statement dereferences
  // the options. The parser's own reason is printed with the failure.
  ASSERT_TRUE(parsed.options) << parsed.error;
  // Failures inside the function count against the running case. A failed ASSERT in there returns
  // from the function alone, so this call has to stay the last statement of the test.
  GetParam().check(*parsed.options);
}

// The function at the end of the table turns the name field into the test's suffix, as in
// Jobs/GoodLines.AskForWhatTheySay/HelpWins. Names must therefore be unique in the table and hold
// no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Jobs, GoodLines,
    testing::Values(
        GoodLine{"ProgramWithDefaults", {"--program", "fw.hex"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kProgram);
                   EXPECT_EQ(o.file, "fw.hex");
                   EXPECT_FALSE(o.verify_after);
                   // With neither --device nor --port the line is COM1. The expected path comes
                   // from com_port_device, so the case holds whatever the platform calls that
                   // port.
                   EXPECT_EQ(o.device, platform::com_port_device(1));
                   EXPECT_EQ(o.baud, 9600u);
                   EXPECT_EQ(o.axis, 1);
                 }},
        // --verify after --program, or before it, is the read-back.
        GoodLine{"ProgramThenVerify", {"--verify", "--program", "fw.hex", "--boot"},
                 [](const JobOptions& o) {
                   // The word after --verify is another option, so --verify takes no file and
                   // --program still decides the kind. The same shape without --program is
                   // refused, see VerifyBeforeAnOption.
                   EXPECT_EQ(o.kind, JobKind::kProgram);
                   EXPECT_EQ(o.file, "fw.hex");
                   EXPECT_TRUE(o.verify_after);
                   EXPECT_TRUE(o.boot);
                 }},
        GoodLine{"VerifyNamesTheFile", {"--verify", "fw.hex", "--port", "2", "--baud=19200", "--axis", "12"},
                 [](const JobOptions& o) {
                   // Here a plain word follows --verify, so it is taken as the file and verifying
                   // becomes the job itself, not a step after programming.
                   EXPECT_EQ(o.kind, JobKind::kVerify);
                   EXPECT_EQ(o.file, "fw.hex");
                   // A port number is turned into a device path while parsing, so the rest of the
                   // program needs to look at device alone.
                   EXPECT_EQ(o.device, platform::com_port_device(2));
                   EXPECT_EQ(o.baud, 19200u);
                   EXPECT_EQ(o.axis, 12);
                 }},
        // After "=" the file, whatever it looks like.
        GoodLine{"VerifyFileAfterEquals", {"--verify=--fw.hex"}, [](const JobOptions& o) { EXPECT_EQ(o.file, "--fw.hex"); }},
        GoodLine{"RawBinaryWithAddress", {"--program=fw.BIN", "--address", "0x8000", "--device", "/dev/ttyUSB3"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.file, "fw.BIN");
                   // A raw binary carries no addresses of its own, which is why this line needs
                   // --address and the fw.hex lines do not.
                   EXPECT_EQ(o.address, 0x8000u);
                   EXPECT_EQ(o.device, "/dev/ttyUSB3");
                 }},
        GoodLine{"ReadARange", {"--read", "0x8000:0x9000", "-o", "OUT.HEX", "--quiet", "--json", "--axis", "0"},
                 [](const JobOptions& o) {
                   EXPECT_EQ(o.kind, JobKind::kRead);
                   EXPECT_EQ(o.read_from, 0x8000u);
                   // The end of the range is exclusive: 0x8000:0x9000 asks for 0x1000 bytes, the
                   // last one at 0x8FFF.
                   EXPECT_EQ(o.read_to, 0x9000u);
                   EXPECT_EQ(o.output, "OUT.HEX");
                   EXPECT_TRUE(o.quiet);
                   EXPECT_TRUE(o.json);
                   // Axis 0 is the lowest number allowed and differs from the default of 1, so a
                   // zero must not be read as "no axis given".
                   EXPECT_EQ(o.axis, 0);
                 }},
        GoodLine{"ReadToTheFlashEnd", {"--read", "0:0x100000", "--output=all.bin"},
                 [](const JobOptions& o) {
                   // The highest end allowed, one past the last flash byte at 0xFFFFF.
                   // ReadPastFlash in the other table goes one further, to 0x100001, and is
                   // refused.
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
                 [](const JobOptions& o) { EXPECT_EQ(o.kind, JobKind::kHelp); }},
        // One line, as ever: the first of the lines is the line.
        GoodLine{"OneLine", {"--monitor-version", "--device", "/dev/ttyUSB0", "--axis", "4"},
                 [](const JobOptions& o) {
                   // A single line is listed in lines too, so code that loops over lines needs no
                   // special case for it. The ASSERT guards the indexing below.
                   ASSERT_EQ(o.lines.size(), 1u);
                   EXPECT_EQ(o.lines[0].device, "/dev/ttyUSB0");
                   EXPECT_EQ(o.lines[0].axis, 4);
                 }},
        // Several lines, each with the command line's speed and axis.
        GoodLine{"DeviceAgain", {"--program", "fw.hex", "--device", "/dev/ttyUSB0", "--baud", "19200", "--device",
                                 "/dev/ttyUSB1", "--axis", "2", "--stop-on-error"},
                 [](const JobOptions& o) {
                   ASSERT_EQ(o.lines.size(), 2u);
                   // --baud stands between the two devices and --axis after both, yet each line
                   // gets both values. Where an option stands relative to --device makes no
                   // difference.
                   for (const auto& line : o.lines) {
                     EXPECT_EQ(line.baud, 19200u);
                     EXPECT_EQ(line.axis, 2);
                   }
                   EXPECT_EQ(o.lines[1].device, "/dev/ttyUSB1");
                   // The plain device field repeats the first line when there are several.
                   EXPECT_EQ(o.device, "/dev/ttyUSB0");
                   EXPECT_TRUE(o.stop_on_error);
                 }},
        GoodLine{"PortList", {"--verify", "fw.hex", "--port", "2,1"},
                 [](const JobOptions& o) {
                   ASSERT_EQ(o.lines.size(), 2u);
                   // The list keeps the order in which it was typed: 2,1 gives COM2 first and COM1
                   // second, with no sorting.
                   EXPECT_EQ(o.lines[0].device, platform::com_port_device(2));
                   EXPECT_EQ(o.lines[1].device, platform::com_port_device(1));
                   EXPECT_FALSE(o.stop_on_error);
                 }},
        // --read on several lines: a file each, named by its line.
        GoodLine{"ReadALineEach", {"--read", "0:128", "-o", "out/{line}.hex", "--device", "/dev/serial/by-id/usb-A",
                                   "--device", "/dev/ttyUSB1"},
                 [](const JobOptions& o) {
                   ASSERT_EQ(o.lines.size(), 2u);
                   // {line} becomes the last part of the device path, so /dev/serial/by-id/usb-A
                   // gives usb-A. Two devices that end alike would share a file, which
                   // ReadTwoLinesOneFile has refused.
                   EXPECT_EQ(o.lines[0].output, "out/usb-A.hex");
                   EXPECT_EQ(o.lines[1].output, "out/ttyUSB1.hex");
                   // The plain output field is the first line's name with {line} already filled
                   // in, not the pattern as typed.
                   EXPECT_EQ(o.output, "out/usb-A.hex");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused command line. The text expected is a fragment, so a case can leave out the parts of
// the message it does not care about.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  std::string why;  // a part of the error
};

void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class BadLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadLines, AreRefusedSayingWhy) {
  auto parsed = parse_job_options(GetParam().args);
  // A refused line must leave no options at all, so a caller cannot start a job from a half-read
  // command line.
  EXPECT_FALSE(parsed.options);
  // This is a substring search, and an empty string is found in any text. A new case needs a
  // non-empty why, or it would check nothing about the message.
  EXPECT_NE(parsed.error.find(GetParam().why), std::string::npos) << parsed.error;
}

// Several cases sit one step past a limit: axis 16 where 15 is the last, a read ending at 0x100001
// where 0x100000 is the last. --address 0x100000 is refused although the same number is a good end
// for --read, because an address names the first byte to write and the flash ends at 0xFFFFF.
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
        BadLine{"BootAlone", {"--boot"}, "no job given"},
        BadLine{"SameDeviceTwice", {"--monitor-version", "--device", "/dev/a", "--device", "/dev/a"},
                "--device /dev/a: the same line twice"},
        BadLine{"PortTwice", {"--monitor-version", "--port", "1", "--port", "1"}, "the same line twice"},
        BadLine{"PortListWithANumberTwice", {"--monitor-version", "--port", "1,1"}, "bad value '1,1' for --port"},
        BadLine{"PortListBackwards", {"--monitor-version", "--port", "2-1"}, "bad value '2-1' for --port"},
        BadLine{"LinesAndDevice", {"--monitor-version", "--lines", "tray", "--device", "/dev/a"},
                "--lines and --device name the lines twice"},
        BadLine{"LinesFileMissing", {"--monitor-version", "--lines", "/nonexistent/tray"},
                "cannot read /nonexistent/tray: No such file or directory"},
        BadLine{"ReadWithoutLineName", {"--read", "0:128", "-o", "x.hex", "--device", "/dev/a", "--device", "/dev/b"},
                "-o x.hex: with several lines the name needs {line}"},
        BadLine{"ReadTwoLinesOneFile", {"--read", "0:128", "-o", "{line}.hex", "--device", "/dev/a/t", "--device",
                                        "/dev/b/t"},
                "-o {line}.hex: /dev/a/t and /dev/b/t would both write t.hex"}),
    [](const auto& info) { return std::string(info.param.name); });

// A --lines file's own speeds and axes, checked as --baud and --axis are,
// each refusal naming the file's line.
TEST(JobLinesFile, GivesEachLineItsSpeedAndAxisOrSaysWhichLineIsWrong) {
  test_support::ScratchDir dir("tarn-lines");
  // The columns are device, speed and axis. A dash or a column left out falls back to the command
  // line or its default, and # starts a comment.
  const std::string good = dir.put("good", "/dev/a 19200 3\n/dev/b\n/dev/c - 0   # axis 0, the speed of --baud\n");
  // --axis is given and --baud is not, so the fallbacks in this run are axis 5 and 9600 baud.
  const auto parsed = parse_job_options({"--monitor-version", "--lines", good, "--axis", "5"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const auto& lines = parsed.options->lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].baud, 19200u);
  EXPECT_EQ(lines[0].axis, 3);
  // The second line names its device alone and gets both fallbacks, while the first keeps its own
  // 19200 and 3.
  EXPECT_EQ(lines[1].baud, 9600u);
  EXPECT_EQ(lines[1].axis, 5);
  // The file's 0 is a real axis and must win over the 5 of the command line.
  EXPECT_EQ(lines[2].axis, 0);

  // Each pair holds the file's text and what the error says after the file's path. The last one
  // has no line number, since no single line is to blame when the file names none.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"/dev/a 38400\n", ":1: bad speed '38400': 9600 or 19200"},
      {"/dev/a\n/dev/b 9600 all\n", ":2: axes 'all': TARN works on one axis a line, a number from 0 to 15"},
      {"/dev/a 9600 1,3\n", ":1: axes '1,3': TARN works on one axis a line, a number from 0 to 15"},
      {"/dev/a 9600 2-4\n", ":1: axes '2-4': TARN works on one axis a line, a number from 0 to 15"},
      {"/dev/a 9600 16\n", ":1: bad axis '16': a number from 0 to 15"},
      {"/dev/a\n/dev/a\n", ":2: /dev/a is already line 1"},
      {"\n", ": names no line"},
  };
  for (const auto& [text, why] : bad) {
    // The cases reuse one file name; put returns the path, which the expected error has to begin
    // with.
    const std::string file = dir.put("bad", text);
    const auto refused = parse_job_options({"--monitor-version", "--lines", file});
    EXPECT_FALSE(refused.options) << text;
    // Here the whole message is compared, not a fragment, so the line number and the wording are
    // both fixed. For the second case it is the path followed by ":2: axes 'all': ...".
    EXPECT_EQ(refused.error, file + why) << text;
  }
}

// COM3 and up are Windows' own ports only; elsewhere TARN has the PC's two.
TEST(JobPort, PastCom2IsRefusedWhereThePlatformNamesNoMore) {
  // GTEST_SKIP returns from the test, so the refusal below is checked just where COM3 has no name.
  // The 257 in the table is refused on every platform.
  if (platform::kHighestComNumber > 2) GTEST_SKIP() << "this platform names COM ports up to " << platform::kHighestComNumber;
  const auto parsed = parse_job_options({"--monitor-version", "--port", "3"});
  EXPECT_FALSE(parsed.options);
  EXPECT_NE(parsed.error.find("bad value '3' for --port"), std::string::npos) << parsed.error;
}

}  // namespace
