// The jobs' command line: what each good line asks for, and why a bad one
// is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/line_list.h"
#include "configurator/jobs/job_options.h"
#include "platform/native.h"
#include "platform/serial_port.h"
#include "tests/support/scratch_dir.h"

namespace {

using configurator::jobs::file_for_axis;
using configurator::jobs::JobLineChoice;
using configurator::jobs::JobKind;
using configurator::jobs::parse_axis_list;
using configurator::jobs::parse_job_options;

// An absent list means the text is refused, which is not the same as the empty list.
struct AxisCase {
  const char* text;
  std::optional<std::vector<int>> axes;  // empty vector: all
};

class AxisList : public ::testing::TestWithParam<AxisCase> {};

// Comparing the optionals whole keeps the outcomes apart: a refusal equals only a refusal, and
// "all" must give a list that is present but empty.
TEST_P(AxisList, ReadsAxesOrRefuses) {
  EXPECT_EQ(parse_axis_list(GetParam().text), GetParam().axes) << GetParam().text;
}

// Axes run from 1 to 15 and ranges include both ends, so "5-7" gives 5, 6, 7 and "12-12" gives
// just 12. A repeat is refused even when a range hides it, as in "1-3,2". Falling ranges, signs, a
// trailing comma and capital "ALL" are refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxisList,
    ::testing::Values(AxisCase{"1", std::vector<int>{1}}, AxisCase{"15", std::vector<int>{15}},
                      AxisCase{"all", std::vector<int>{}}, AxisCase{"1,3,5-7", std::vector<int>{1, 3, 5, 6, 7}},
                      AxisCase{"12-12", std::vector<int>{12}}, AxisCase{"0", std::nullopt},
                      AxisCase{"16", std::nullopt}, AxisCase{"7-5", std::nullopt}, AxisCase{"1,1", std::nullopt},
                      AxisCase{"1-3,2", std::nullopt}, AxisCase{"", std::nullopt}, AxisCase{"1,", std::nullopt},
                      AxisCase{"x", std::nullopt}, AxisCase{"-3", std::nullopt}, AxisCase{"+3", std::nullopt},
                      AxisCase{"ALL", std::nullopt}));

// A value may follow its option as the next argument or after an equals sign, and both forms are
// mixed here on purpose. Each result is asserted to be present before it is read, because a
// refused line carries only an error.
TEST(JobOptions, GoodLinesGiveTheirSettings) {
  auto p = parse_job_options({"--backup", "B-{axis}.CFG", "--axis=1,3", "--title", "Line 3 press", "--device",
                              "/dev/ttyUSB0", "--baud", "38", "--json", "--quiet"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kBackup);
  // The {axis} placeholder is still in the name after parsing; file_for_axis puts the number in
  // later, once for each axis.
  EXPECT_EQ(p.options->file, "B-{axis}.CFG");
  EXPECT_EQ(p.options->axes, (std::vector<int>{1, 3}));
  EXPECT_FALSE(p.options->all_axes);
  EXPECT_EQ(p.options->title, "Line 3 press");
  EXPECT_EQ(p.options->device_path, "/dev/ttyUSB0");
  EXPECT_EQ(p.options->baud_code, 38);
  EXPECT_TRUE(p.options->json);
  EXPECT_TRUE(p.options->quiet);

  p = parse_job_options({"--restore=A.CFG", "--axis", "4", "--store", "--port", "2", "--baud", "19200"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kRestore);
  EXPECT_EQ(p.options->axes, std::vector<int>{4});
  EXPECT_TRUE(p.options->store);
  EXPECT_EQ(p.options->port, 2);
  // A speed can be given as its short code or in full: "38" above is kept as 38, and "19200" here
  // becomes 19.
  EXPECT_EQ(p.options->baud_code, 19);

  // With nothing but the job on the line the defaults show: port 1, speed code 96 and axis 1.
  p = parse_job_options({"--scan"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kScan);
  EXPECT_EQ(p.options->port, 1);
  EXPECT_EQ(p.options->baud_code, 96);
  EXPECT_EQ(p.options->axes, std::vector<int>{1});

  p = parse_job_options({"--backup", "ALL{axis}.CFG", "--axis", "all"});
  ASSERT_TRUE(p.options) << p.error;
  // The choice of all axes travels in a flag of its own, so a reader of the options has to look at
  // all_axes before relying on axes.
  EXPECT_TRUE(p.options->all_axes);
}

// Numbers alone are the parameters of a live plot; anything else a record.
TEST(JobOptions, PlotLinesGiveTheirSettings) {
  // The parameters keep the order in which they were typed, 68 before 67, and are not sorted.
  auto p = parse_job_options({"--plot", "68,67"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kPlot);
  EXPECT_EQ(p.options->plot_parameters, (std::vector<int>{68, 67}));
  EXPECT_EQ(p.options->axes, std::vector<int>{1});

  // 0 and 207 are the lowest and highest parameter numbers, so this line tries both ends of the
  // range along with the line settings that a live plot accepts.
  p = parse_job_options({"--plot=0,207,64", "--axis", "3", "--device", "/dev/ttyUSB0", "--baud", "19"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->plot_parameters, (std::vector<int>{0, 207, 64}));
  EXPECT_EQ(p.options->axes, std::vector<int>{3});
  EXPECT_EQ(p.options->baud_code, 19);

  // An empty parameter list is what tells a plot of a record from a live one; the record's name
  // then lies in file.
  p = parse_job_options({"--plot", "run3.csv", "--svg", "run3.svg"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_TRUE(p.options->plot_parameters.empty());
  EXPECT_EQ(p.options->file, "run3.csv");
  EXPECT_EQ(p.options->svg, "run3.svg");

  // The leading "./" keeps the text from being numbers alone, which is the way to name a record
  // whose file name is a number.
  p = parse_job_options({"--plot", "./68"});  // a record named 68
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_TRUE(p.options->plot_parameters.empty());
  EXPECT_EQ(p.options->file, "./68");
}

// Three sources can fill the list of a watch: the numbers given, kLiveRegisters when none are
// given, and registers 64 and 65 that --events needs. The cases below take them one at a time and
// then combined.
TEST(JobOptions, AWatchTakesItsListTheLiveRegistersOrTheEventsRegisters) {
  auto p = parse_job_options({"--watch", "68,67,69", "--axis", "1,3", "--interval", "250", "--count", "20", "-o",
                              "R.CSV", "--device", "/dev/ttyUSB0"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kWatch);
  EXPECT_EQ(p.options->watch_params, (std::vector<int>{68, 67, 69}));
  EXPECT_EQ(p.options->axes, (std::vector<int>{1, 3}));
  EXPECT_EQ(p.options->interval_ms, 250);
  EXPECT_EQ(p.options->count, 20u);
  EXPECT_EQ(p.options->output, "R.CSV");
  // Naming an output file is what turns recording on; there is no separate option for it.
  EXPECT_TRUE(p.options->record);
  EXPECT_FALSE(p.options->events);

  p = parse_job_options({"--watch", "--duration", "0.25"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->watch_params, configurator::jobs::kLiveRegisters);
  // Durations are typed in seconds, fractions allowed, and kept in whole microseconds: 0.25
  // becomes 250,000.
  EXPECT_EQ(p.options->duration_us, 250'000);

  p = parse_job_options({"--watch=67-69,5", "--events", "--output=R.CSV"});
  ASSERT_TRUE(p.options) << p.error;
  // The range is opened up in place and the typed order kept, then 64 and 65 are added at the end
  // because events are asked for and the list lacks them.
  EXPECT_EQ(p.options->watch_params, (std::vector<int>{67, 68, 69, 5, 64, 65})) << "the registers read along";

  // Events alone still make a watch job, but one that keeps no record and reads just the two
  // registers.
  p = parse_job_options({"--events", "--axis", "2", "--duration", "3600"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_EQ(p.options->job, JobKind::kWatch);
  EXPECT_FALSE(p.options->record);
  EXPECT_TRUE(p.options->events);
  EXPECT_EQ(p.options->watch_params, (std::vector<int>{64, 65}));
  // An hour is 3,600,000,000 microseconds, more than a signed 32-bit integer can hold, so the
  // field and this constant have to be wider.
  EXPECT_EQ(p.options->duration_us, 3'600'000'000LL);
}

// What comes after these options is not checked: neither the unknown --bogus nor the impossible
// axis 99 turns the line into a refusal. Calling value() on a refused line would throw and so fail
// the test.
TEST(JobOptions, HelpAndVersionEndTheReadingOfTheLine) {
  EXPECT_EQ(parse_job_options({"--scan", "--help", "--bogus"}).options.value().job, JobKind::kHelp);
  EXPECT_EQ(parse_job_options({"-h"}).options.value().job, JobKind::kHelp);
  EXPECT_EQ(parse_job_options({"--version", "--axis", "99"}).options.value().job, JobKind::kVersion);
}

// One command line that must be refused, with enough of the message to tell which rule refused it.
struct BadLine {
  std::vector<std::string> args;
  const char* says;  // a piece of the message
};

class RefusedLines : public ::testing::TestWithParam<BadLine> {};

// Looking for a piece of the message lets the rest of the wording change, while a line refused for
// some other reason still fails the test.
TEST_P(RefusedLines, NameWhatIsWrong) {
  const auto p = parse_job_options(GetParam().args);
  EXPECT_FALSE(p.options);
  EXPECT_NE(p.error.find(GetParam().says), std::string::npos) << p.error;
}

// Lines are refused for a malformed value, for options that do not go together, or for results
// that would collide. Several axes or lines need {axis} or {line} in a backup's name, since one
// name cannot serve two files. Even with {line} the names can clash: /a/tty0 and /b/tty0 both
// shorten to tty0. Some values sit just past a limit, such as ten plot parameters where nine are
// allowed, or a duration of 0.0000001 seconds, which is a tenth of a microsecond. A new option
// needs its cases here for each job it does not go with.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLines,
    ::testing::Values(
        BadLine{{"--axis", "1"}, "no job given"}, BadLine{{"--backup"}, "--backup needs a value"},
        BadLine{{"--backup", "A", "--scan"}, "one job at a time"},
        BadLine{{"--backup", "A", "--diff", "B"}, "one job at a time"},
        BadLine{{"--backup", "A", "--frobnicate"}, "unknown option '--frobnicate'"},
        BadLine{{"--backup", "A", "-x"}, "unknown option '-x'"},
        BadLine{{"--backup", "A", "--axis", "16"}, "bad value '16' for --axis"},
        BadLine{{"--backup", "A", "--baud", "4800"}, "bad value '4800' for --baud"},
        BadLine{{"--backup", "A", "--port", "257"}, "bad value '257' for --port"},
        BadLine{{"--backup", "A", "--port", "0x1"}, "bad value '0x1' for --port"},
        BadLine{{"--backup", "A", "--device", "/dev/x", "--port", "2"}, "give one"},
        BadLine{{"--backup", "A", "--device", ""}, "bad value '' for --device"},
        BadLine{{"--backup", "A", "--title", "semi;colon"}, "for --title"},
        BadLine{{"--backup", "A", "--title", std::string(81, 'x')}, "for --title"},
        BadLine{{"--backup", "A", "--axis", "1,2"}, "{axis}"},
        BadLine{{"--backup", "A", "--axis", "all"}, "{axis}"},
        BadLine{{"--restore", "A", "--axis", "all"}, "one axis"},
        BadLine{{"--diff", "A", "--axis", "1-2"}, "one axis"},
        BadLine{{"--scan", "--axis", "2"}, "no --axis"}, BadLine{{"--backup", "A", "--store"}, "--store goes with"},
        BadLine{{"--diff", "A", "--title", "x"}, "--title goes with"},
        BadLine{{"--scan", "--json=yes"}, "takes no value"},
        // Several lines.
        BadLine{{"--backup", "A-{axis}.CFG", "--device", "/dev/x", "--device", "/dev/y"}, "put {line} in the file name"},
        BadLine{{"--backup", "{line}.CFG", "--device", "/a/tty0", "--device", "/b/tty0"},
                "/a/tty0 and /b/tty0 both give {line} = tty0"},
        BadLine{{"--scan", "--device", "/dev/x", "--device", "/dev/x"}, "/dev/x is named twice"},
        BadLine{{"--scan", "--port", "1,2", "--port", "2"}, "is named twice"},
        BadLine{{"--scan", "--port", "1,1"}, "bad value '1,1' for --port"},
        BadLine{{"--scan", "--port", "3-1"}, "bad value '3-1' for --port"},
        BadLine{{"--scan", "--device", "/dev/x", "--port", "1,2"}, "give one"},
        BadLine{{"--scan", "--lines", "L", "--device", "/dev/x"}, "--lines names the lines"},
        BadLine{{"--scan", "--lines", "L", "--port", "2"}, "--lines names the lines"},
        BadLine{{"--scan", "--lines", ""}, "bad value '' for --lines"},
        BadLine{{"--scan", "--stop-on-error=1"}, "takes no value"},
        BadLine{{"--plot", "68,68"}, "bad value '68,68' for --plot"}, BadLine{{"--plot", "208"}, "for --plot"},
        BadLine{{"--plot", "1,2,3,4,5,6,7,8,9,10"}, "at most 9"}, BadLine{{"--plot", "68,"}, "for --plot"},
        BadLine{{"--plot", ""}, "bad value '' for --plot"},
        BadLine{{"--plot", "68", "--axis", "1,2"}, "--plot works on one axis"},
        BadLine{{"--plot", "68", "--axis", "all"}, "--plot works on one axis"},
        BadLine{{"--plot", "68", "--svg", "p.svg"}, "--svg goes with a record"},
        BadLine{{"--plot", "r.csv", "--axis", "2"}, "--axis goes with a live plot"},
        BadLine{{"--plot", "r.csv", "--baud", "19"}, "go with a live plot"},
        BadLine{{"--plot", "r.csv", "--device", "/dev/ttyUSB0"}, "go with a live plot"},
        BadLine{{"--plot", "r.csv", "--quiet"}, "go with the jobs, not with --plot"},
        BadLine{{"--plot", "r.csv", "--svg", ""}, "bad value '' for --svg"},
        BadLine{{"--scan", "--svg", "p.svg"}, "--svg goes with --plot"},
        BadLine{{"--plot", "r.csv", "--scan"}, "one job at a time"},
        BadLine{{"--plot", "r.csv", "--store"}, "--store goes with"},
        BadLine{{"--plot", "68", "--device", "/dev/x", "--device", "/dev/y"}, "--plot shows one line"},
        BadLine{{"--plot", "68", "--port", "1-2"}, "--plot shows one line"},
        BadLine{{"--plot", "68", "--stop-on-error"}, "--stop-on-error goes with the jobs"},
        // A watch's line.
        BadLine{{"--watch", "68,300"}, "--watch: 300 is no parameter: they are 0..207"},
        BadLine{{"--watch", "200-208"}, "--watch: 200-208 is no parameter"},
        BadLine{{"--watch", "68,x"}, "--watch: 'x' is no parameter: give numbers and ranges of 0..207"},
        BadLine{{"--watch", "68,"}, "--watch: '' is no parameter"},
        BadLine{{"--watch="}, "--watch: '' is no parameter"},
        BadLine{{"--watch", "64-69,68"}, "--watch: parameter 68 is given twice"},
        BadLine{{"--watch", "--duration", "60", "--count", "5"}, "--duration and --count both end the watch: give one"},
        BadLine{{"--watch", "--interval", "0"}, "--interval: the milliseconds from the start of one pass to the next"},
        BadLine{{"--watch", "--interval", "86400001"}, "--interval: the milliseconds"},
        BadLine{{"--watch", "--interval", "1.5"}, "--interval: the milliseconds"},
        BadLine{{"--watch", "--duration", "0"}, "--duration: the seconds to watch"},
        BadLine{{"--watch", "--duration", "-1"}, "--duration: the seconds to watch"},
        BadLine{{"--watch", "--duration", "1."}, "--duration: the seconds to watch"},
        BadLine{{"--watch", "--duration", "0.0000001"}, "--duration: the seconds to watch"},
        BadLine{{"--watch", "--count", "0"}, "--count: the passes to make, 1 or more"},
        BadLine{{"--watch", "--axis", "all"}, "--watch takes the axes by number"},
        BadLine{{"--watch", "--events"}, "--events beside --watch goes with -o FILE"},
        BadLine{{"--events", "-o", "R.CSV"}, "-o FILE holds the record of --watch"},
        BadLine{{"--watch", "--backup", "B.CFG"}, "one job at a time"},
        BadLine{{"--scan", "--watch"}, "one job at a time"},
        BadLine{{"--backup", "B.CFG", "--events"}, "--events goes with --watch, or alone"},
        BadLine{{"--scan", "--interval", "100"}, "--interval goes with --watch or --events"},
        BadLine{{"--diff", "A", "-o", "R.CSV"}, "-o goes with --watch or --events"},
        BadLine{{"--watch", "-o"}, "-o needs a value"},
        BadLine{{"--watch", "--device", "/dev/x", "--device", "/dev/y"}, "--watch watches one line"},
        BadLine{{"--events", "--port", "1,2"}, "--events watches one line"}));

// Naming more than one device or port fills the list of lines, and each entry then carries its own
// device, speed and axes. Settings given once on the command line are copied into every entry.
TEST(JobLines, AreTheDevicesThePortsOrTheLinesOfAFile) {
  auto p = parse_job_options({"--scan", "--device", "/dev/ttyUSB0", "--device=/dev/ttyUSB1", "--baud", "38"});
  ASSERT_TRUE(p.options) << p.error;
  ASSERT_EQ(p.options->lines.size(), 2u);
  EXPECT_EQ(p.options->lines[0].device, "/dev/ttyUSB0");
  EXPECT_EQ(p.options->lines[1].device, "/dev/ttyUSB1");
  for (const JobLineChoice& l : p.options->lines) EXPECT_EQ(l.baud_code, 38);
  EXPECT_FALSE(p.options->stop_on_error);

  // Ports take lists and ranges just as axes do, so "1,3-4" makes three lines in that order. The
  // expected devices come from com_port_device because their names depend on the platform.
  p = parse_job_options({"--diff", "A.CFG", "--port", "1,3-4", "--axis", "2", "--stop-on-error"});
  ASSERT_TRUE(p.options) << p.error;
  ASSERT_EQ(p.options->lines.size(), 3u);
  EXPECT_EQ(p.options->lines[0].device, platform::com_port_device(1));
  EXPECT_EQ(p.options->lines[1].device, platform::com_port_device(3));
  EXPECT_EQ(p.options->lines[2].device, platform::com_port_device(4));
  for (const JobLineChoice& l : p.options->lines) EXPECT_EQ(l.axes, std::vector<int>{2});
  EXPECT_TRUE(p.options->stop_on_error);

  // One line is today's job: no lines, the port or device as always.
  p = parse_job_options({"--scan", "--port", "3"});
  ASSERT_TRUE(p.options) << p.error;
  // With a single port or device the list stays empty, so code that runs a job must take the line
  // from port or device_path in that case.
  EXPECT_TRUE(p.options->lines.empty());
  EXPECT_EQ(p.options->port, 3);
  // Stopping on an error is accepted for a single line too, so a script can pass it without
  // counting its devices.
  p = parse_job_options({"--scan", "--device", "/dev/ttyUSB0", "--stop-on-error"});
  ASSERT_TRUE(p.options) << p.error;
  EXPECT_TRUE(p.options->lines.empty());
  EXPECT_EQ(p.options->device_path, "/dev/ttyUSB0");
}

// An entry is a device, then optionally a speed, then optionally axes. What it leaves out comes
// from the command line, and what it states wins over that.
TEST(JobLines, OfAFileTakeWhatTheyLeaveOutFromTheCommandLine) {
  test_support::ScratchDir dir;
  dir.put("lines", "# press 3\n/dev/ttyUSB0\n/dev/ttyUSB1 19200   # the old one\n\n/dev/ttyUSB2 38 1,3-4\n");
  const auto p = parse_job_options(
      {"--backup", "M-{line}-{axis}.CFG", "--baud", "96", "--axis", "2", "--lines", dir.file("lines")});
  ASSERT_TRUE(p.options) << p.error;
  // The file has five lines of text, but the comment and the blank one make no entry. The remark
  // after 19200 is dropped too, and is not taken for axes.
  ASSERT_EQ(p.options->lines.size(), 3u);
  const auto& l = p.options->lines;
  EXPECT_EQ(l[0].device, "/dev/ttyUSB0");
  // The first entry names only its device, so it gets both the speed 96 and axis 2 from the
  // command line.
  EXPECT_EQ(l[0].baud_code, 96);
  EXPECT_EQ(l[0].axes, std::vector<int>{2});
  // The second states a speed and no axes: 19200 replaces 96 as code 19, while axis 2 still comes
  // from the command line.
  EXPECT_EQ(l[1].baud_code, 19);
  EXPECT_EQ(l[1].axes, std::vector<int>{2});
  EXPECT_EQ(l[2].baud_code, 38);
  EXPECT_EQ(l[2].axes, (std::vector<int>{1, 3, 4}));

  // A file of one line is a job over lines all the same.
  dir.put("one", "/dev/ttyUSB0 38 all\n");
  // The name can do without {line} here because only one line writes files, but it needs {axis}
  // since the entry asks for all axes.
  const auto one = parse_job_options({"--backup", "M-{axis}.CFG", "--lines", dir.file("one")});
  ASSERT_TRUE(one.options) << one.error;
  // This differs from a single --device, which leaves the list empty: a file of lines fills it
  // even with one entry.
  ASSERT_EQ(one.options->lines.size(), 1u);
  EXPECT_TRUE(one.options->lines[0].all_axes);
}

// A job, the text of the file of lines it is given, and a piece of the message expected in return.
struct BadLinesFile {
  std::vector<std::string> job;
  const char* text;  // of the file; nullptr: no such file
  const char* says;
};

class RefusedLinesFiles : public ::testing::TestWithParam<BadLinesFile> {};

// The file is always called "lines", so the expected messages can start with that name and a line
// number. When the case has no text nothing is written, and the option points at a file that is
// not there.
TEST_P(RefusedLinesFiles, NameTheLineOfTheFile) {
  test_support::ScratchDir dir;
  if (GetParam().text) dir.put("lines", GetParam().text);
  std::vector<std::string> args = GetParam().job;
  // The path is known only once the scratch directory exists, so the option is added here and not
  // in the table of cases.
  args.insert(args.end(), {"--lines", dir.file("lines")});
  const auto p = parse_job_options(args);
  EXPECT_FALSE(p.options);
  EXPECT_NE(p.error.find(GetParam().says), std::string::npos) << p.error;
}

// Line numbers count from 1. The rules of each job hold for every entry by itself: the restore is
// refused for its second line alone, where two axes are named. A backup with {line} in its name
// still needs {axis} as soon as one entry has several axes. A file with nothing but comments and
// blanks is refused, not taken as a job with no work.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLinesFiles,
    ::testing::Values(
        BadLinesFile{{"--scan"}, "/dev/a\n/dev/b 4800\n", "lines:2: bad speed '4800'"},
        BadLinesFile{{"--scan"}, "/dev/a 96 2\n", "lines:1: --scan asks every axis"},
        BadLinesFile{{"--restore", "S.CFG"}, "/dev/a\n/dev/b 96 1,2\n", "lines:2: --restore works on one axis"},
        BadLinesFile{{"--backup", "{line}.CFG"}, "/dev/a 96 all\n", "lines:1: several axes give one file each"},
        BadLinesFile{{"--backup", "{line}-{axis}.CFG"}, "/dev/a 96 16\n", "lines:1: bad axes '16'"},
        BadLinesFile{{"--scan"}, "# nothing\n\n", "no line"},
        BadLinesFile{{"--scan"}, nullptr, "lines"}));

// One line, the same name: the backup of today's job names its file so too.
TEST(JobLines, LinePlaceholderNamesTheFileOfOneLineToo) {
  auto p = parse_job_options({"--backup", "{line}/M-{line}-{axis}.CFG", "--axis", "1,2", "--device", "/dev/ttyUSB1"});
  ASSERT_TRUE(p.options) << p.error;
  // Parsing fills in {line} wherever it occurs, in directories as well as in the file name, using
  // the last part of the device path. {axis} has to survive this step, as the two axes still need
  // names of their own.
  EXPECT_EQ(p.options->file, "ttyUSB1/M-ttyUSB1-{axis}.CFG");
  p = parse_job_options({"--backup", "M-{line}.CFG", "--port", "2"});
  ASSERT_TRUE(p.options) << p.error;
  // The expected name is put together from the same two functions, because the device behind port
  // 2 is called differently from one platform to another.
  EXPECT_EQ(p.options->file, "M-" + cli::line_file_name(platform::com_port_device(2)) + ".CFG");
  p = parse_job_options({"--diff", "{line}.CFG", "--device", "/dev/ttyUSB1"});
  ASSERT_TRUE(p.options) << p.error;
  // Only a backup has its {line} filled in here; the name given to --diff comes through exactly as
  // typed.
  EXPECT_EQ(p.options->file, "{line}.CFG") << "the one file of every line";
}

// Every occurrence is replaced, not just the first, and the number is written without padding. A
// name with no placeholder comes back unchanged, whatever the axis.
TEST(JobOptions, AxisPlaceholderBecomesTheNumberEverywhere) {
  EXPECT_EQ(file_for_axis("L{axis}/P{axis}.CFG", 12), "L12/P12.CFG");
  EXPECT_EQ(file_for_axis("PLAIN.CFG", 3), "PLAIN.CFG");
}

// COM5 and up are Windows' own ports only; elsewhere 4700U has the PC's four.
TEST(JobPort, PastCom4IsRefusedWhereThePlatformNamesNoMore) {
  // The skip leaves the test at once, so the checks below run only where 4 is the highest port and
  // 5 is therefore the first number past the end.
  if (platform::kHighestComNumber > 4) GTEST_SKIP() << "this platform names COM ports up to " << platform::kHighestComNumber;
  const auto p = parse_job_options({"--backup", "A", "--port", "5"});
  EXPECT_FALSE(p.options);
  EXPECT_NE(p.error.find("bad value '5' for --port"), std::string::npos) << p.error;
}

}  // namespace
