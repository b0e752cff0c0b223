// A job on several lines at once, against several drives in process, each
// on a line of its own: every line's flash exact, one that fails holding up
// no other, --stop-on-error leaving each stopped line with its last block
// whole, a signal reaching every line, the table, the JSON and the rows.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "flashprog/frames.h"
#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/firmware_image.h"
#include "tests/flashprog_jobs/job_harness.h"

namespace jobstest {
namespace {

using namespace flashprog::jobs;

// Whole jobs run from a command line through LinesHarness, which gives each line a simulated drive
// of its own. The fixture writes one firmware file, on_lines adds the devices and the speed, and
// run returns the exit code with what went to standard output and standard error. The tests then
// compare three views of the same job: the table or JSON, the messages, and the flash of each
// drive read straight from the simulation. Drives are set up before the harness is built, since it
// takes their options when constructed.
constexpr uint32_t kAt = 0x8000;
// 64 blocks of 128 bytes are 8192 bytes, which from 0x8000 fill the flash up to 0x9FFF.
constexpr size_t kBlocks = 64;

// The speed must match the drives: the WrongSpeed case sets one to 9600 and gets no answer. Quiet
// is the default because progress goes to standard error, which some tests expect to be empty.
std::vector<std::string> on_lines(size_t lines, std::vector<std::string> args, bool quiet = true) {
  for (size_t n = 0; n < lines; ++n) args.insert(args.end(), {"--device", LinesHarness::device(n)});
  args.insert(args.end(), {"--baud", "19200"});
  if (quiet) args.push_back("--quiet");
  return args;
}

// The lines of `text`.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  // A line end at the very end of the text adds no empty entry, so back() is the last line
  // printed. Text without a final line end keeps its tail: "a\nb" gives "a" and "b", as substr
  // cuts the oversized length to what is left.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// The table's row for `device`: the line that begins with it.
std::string row_of(const std::string& out, const std::string& device) {
  // The space after the device keeps /dev/sim1 from matching /dev/sim10. Searching backwards from
  // position 0 can match at the start alone. Without a row the result is empty, and a search for
  // text in it then fails the test.
  for (const std::string& line : lines_of(out))
    if (line.rfind(device + " ", 0) == 0) return line;
  return "";
}

class LineJobs : public testing::Test {
 protected:
  void SetUp() override {
    // The length is a whole number of blocks, so the last frame is full and the expected counts
    // come out even.
    fw = random_bytes(kBlocks * 128, 31);
    file = dir.put("fw.hex", write_intel_hex(kAt, fw));
  }

  // The drive holds the first `blocks` blocks of the file and nothing else,
  // each written once.
  void expect_programmed(LinesHarness& h, size_t n, size_t blocks) {
    // Axis 1 is the one a job uses when the command line names none, as on_lines does not.
    const std::vector<uint8_t>& flash = h.drive(n).flash(1);
    const size_t end = kAt + blocks * 128;
    EXPECT_TRUE(std::equal(fw.begin(), fw.begin() + static_cast<std::ptrdiff_t>(blocks * 128), flash.begin() + kAt))
        << "line " << n;
    // 0xFF is what untouched flash holds here. Checking below and above the image catches a block
    // that landed at a wrong address.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + kAt, [](uint8_t b) { return b == 0xFF; })) << "line " << n;
    EXPECT_TRUE(std::all_of(flash.begin() + static_cast<std::ptrdiff_t>(end), flash.end(),
                            [](uint8_t b) { return b == 0xFF; }))
        << "line " << n;
    // The contents alone would not show a block written twice with the same bytes; the count of
    // writes does.
    EXPECT_EQ(h.drive(n).flash_writes(1), blocks) << "line " << n;
  }

  TempDir dir;
  std::vector<uint8_t> fw;
  std::string file;
};

TEST_F(LineJobs, ThreeLinesProgrammedAndVerifiedInOneTable) {
  LinesHarness h({{}, {}, {}});
  JobRun r = h.run(on_lines(3, {"--program", file, "--verify"}));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;  // the heading and a row per line, no line of failures
  EXPECT_EQ(out[0].rfind("LINE       JOB               RESULT", 0), 0u) << out[0];
  for (size_t n = 0; n < 3; ++n) {
    // The range in the row is inclusive: 0x8000 plus 0x2000 bytes ends at 0x9FFF.
    EXPECT_NE(out[n + 1].find(LinesHarness::device(n) + "  program + verify  programmed and verified 64 blocks, "
                                                        "8192 bytes (0x08000..0x09FFF) on axis 1"),
              std::string::npos)
        << out[n + 1];
    expect_programmed(h, n, kBlocks);
    EXPECT_TRUE(h.drive(n).in_monitor()) << "without --boot the monitor stays";
  }
}

// One line fails; the others' flash is exact, and the table names it.
struct LineFault {
  const char* name;
  // Changes the default options of one drive before the harness is built from them.
  std::function<void(drivesim::DriveOptions&)> drive;
  int code;
  // The beginning of the message, looked for both on standard error after the device name and in
  // the table's row.
  std::string said;
};

void PrintTo(const LineFault& c, std::ostream* os) { *os << c.name; }

// LineJobs is already a testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring a second Test base.
class ALineFails : public LineJobs, public testing::WithParamInterface<LineFault> {};

TEST_P(ALineFails, AndTheOthersGoOn) {
  std::vector<drivesim::DriveOptions> drives(3);
  // The middle line is the one changed, so there is a healthy line before it and another after it.
  GetParam().drive(drives[1]);
  LinesHarness h(drives);
  JobRun r = h.run(on_lines(3, {"--program", file, "--verify"}));
  // One failed line is enough to give the whole run its exit code, though the two others
  // succeeded.
  EXPECT_EQ(r.code, GetParam().code) << r.err;
  EXPECT_NE(r.err.find("TARN: /dev/sim1: " + GetParam().said), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("/dev/sim0"), std::string::npos) << r.err;
  // Two yes-or-no values are compared: the hint about the speed must appear when the monitor did
  // not answer, and must be absent for the other failures.
  EXPECT_EQ(r.err.find("TARN: /dev/sim1: check the speed") != std::string::npos, GetParam().code == kExitNoMonitor)
      << r.err;
  for (size_t n : {0u, 2u}) {
    expect_programmed(h, n, kBlocks);
    EXPECT_NE(row_of(r.out, LinesHarness::device(n)).find("programmed and verified 64 blocks"), std::string::npos)
        << r.out;
  }
  EXPECT_NE(row_of(r.out, "/dev/sim1").find(GetParam().said), std::string::npos) << r.out;
  EXPECT_EQ(lines_of(r.out).back(), "1 of 3 lines failed: /dev/sim1") << r.out;
}

// Silent has a drive that listens on axis 2 while the job asks for axis 1. LineLost stops its text
// at "after " because the rest is left unchecked.
INSTANTIATE_TEST_SUITE_P(
    Lines, ALineFails,
    testing::Values(LineFault{"EveryBlockRefused", [](auto& o) { o.faults.nak_every = 1; }, kExitRefused,
                              "block at 0x08000 refused with NAK 4 times after 0 of 64 blocks were programmed"},
                    LineFault{"LineLost", [](auto& o) { o.faults.hangup_after_us = 3'000'000; }, kExitLineLost,
                              "line lost: /dev/sim1: the simulated drive hung up after "},
                    LineFault{"Silent", [](auto& o) { o.axes = {2}; }, kExitNoMonitor,
                              "the monitor did not answer the monitor request on axis 1"},
                    LineFault{"WrongSpeed", [](auto& o) { o.baud = 9600; }, kExitNoMonitor,
                              "the monitor did not answer the monitor request on axis 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stopped lines finish the block frame they are sending and take its
// answer: each drive holds whole blocks only, as many as its line says.
TEST_F(LineJobs, StopOnErrorStopsTheOthersAfterTheirBlock) {
  std::vector<drivesim::DriveOptions> drives(3);
  drives[1].faults.nak_every = 1;
  LinesHarness h(drives);
  JobRun r = h.run(on_lines(3, {"--program", file, "--json", "--stop-on-error"}));
  EXPECT_EQ(r.code, kExitRefused) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["exit_status"], kExitRefused);
  EXPECT_EQ(j["failed"], nlohmann::json({"/dev/sim1"}));
  // Lines stopped because of another are listed apart from the failed ones.
  EXPECT_EQ(j["stopped"], nlohmann::json({"/dev/sim0", "/dev/sim2"}));
  for (size_t n : {0u, 2u}) {
    const auto& line = j["lines"][n];
    EXPECT_EQ(line["stopped"], true);
    // A stopped line has no failure of its own and carries the exit code of the line that stopped
    // it.
    EXPECT_EQ(line["exit_status"], kExitRefused);
    // How far a healthy line gets depends on when the other gives up, so the count is read from
    // the report and then held against the message and the flash. It is above zero because sim1 is
    // refused four times before it fails.
    const int programmed = line["job"]["blocks"]["programmed"].get<int>();
    EXPECT_GT(programmed, 0);
    EXPECT_LT(programmed, static_cast<int>(kBlocks)) << "stopped before the end";
    EXPECT_EQ(line["job"]["error"], "stopped: another line failed after " + std::to_string(programmed) +
                                        " of 64 blocks were programmed");
    EXPECT_EQ(line["job"]["stopped"], true);
    // This ties the report to the drive: a block that was written but not counted, or counted but
    // not written, would fail here.
    expect_programmed(h, n, static_cast<size_t>(programmed));
    // The last bytes on the line are a whole block frame, its checksum right.
    const std::string& sent = h.links[n]->sent_by_program();
    // Without this check a shorter text would make the subtraction below wrap round, since the
    // sizes are unsigned.
    ASSERT_GE(sent.size(), static_cast<size_t>(flashprog::kBlocFrameSize));
    const std::string frame = sent.substr(sent.size() - flashprog::kBlocFrameSize);
    EXPECT_EQ(frame[0], '\x02');
    EXPECT_EQ(frame[2], 'F');
    EXPECT_EQ(frame[frame.size() - 2], '\x03');
    uint8_t sum = 0;
    // The checksum is the exclusive-or of every byte before it, the opening 0x02 and the closing
    // 0x03 included. Writing i + 1 < size leaves out the last byte, which is the checksum itself.
    for (size_t i = 0; i + 1 < frame.size(); ++i) sum ^= static_cast<uint8_t>(frame[i]);
    EXPECT_EQ(sum, static_cast<uint8_t>(frame.back()));
  }
}

TEST_F(LineJobs, ASignalEndsEveryLineAsItWouldAlone) {
  LinesHarness h({{}, {}});
  testsupport::StopAfter stop(h.host, 150, SIGTERM);
  JobRun r = h.run(on_lines(2, {"--program", file}), &stop);
  // The exit code follows the usual shell form, a base plus the signal's number.
  EXPECT_EQ(r.code, kExitSignalBase + SIGTERM) << r.err;
  for (size_t n = 0; n < 2; ++n) {
    const std::string row = row_of(r.out, LinesHarness::device(n));
    const size_t at = row.find("stopped by SIGTERM after ");
    // The position is used just below; if the text were absent, adding 25 to npos would wrap round
    // to 24 and read from the wrong place.
    ASSERT_NE(at, std::string::npos) << r.out;
    // The phrase searched for is 25 characters long, so the number starts right after it. stoul
    // stops at the first character that is not a digit.
    const size_t programmed = std::stoul(row.substr(at + 25));
    EXPECT_GT(programmed, 0u) << "stopped while programming";
    EXPECT_LT(programmed, kBlocks);
    // The drive has written exactly the blocks reported, so no block was left written but
    // uncounted when the signal came.
    EXPECT_EQ(h.drive(n).flash_writes(1), programmed);
  }
  // Unlike lines halted by --stop-on-error, lines ended by a signal count as failed.
  EXPECT_EQ(lines_of(r.out).back(), "2 of 2 lines failed: /dev/sim0, /dev/sim1") << r.out;
}

// A line that cannot be opened says so once, naming its device once; the others go on.
TEST_F(LineJobs, ALineThatCannotBeOpenedIsNamedOnce) {
  LinesHarness h({{}, {}});
  std::vector<std::string> args = on_lines(2, {"--monitor-version"});
  // The absent device follows the --baud that on_lines added, and still counts as a third line.
  args.insert(args.end(), {"--device", "/dev/absent"});
  JobRun r = h.run(args);
  EXPECT_EQ(r.code, kExitPort) << r.err;
  EXPECT_NE(r.err.find("TARN: /dev/absent: No such file or directory"), std::string::npos) << r.err;
  // The message already starts with the device, so the reason after it must not repeat the path.
  EXPECT_EQ(r.err.find("/dev/absent: /dev/absent"), std::string::npos) << r.err;
  EXPECT_NE(row_of(r.out, "/dev/sim1").find("monitor version"), std::string::npos) << r.out;
}

TEST_F(LineJobs, JsonIsOneObjectWithEachLinesOwn) {
  std::vector<drivesim::DriveOptions> drives(2);
  // This drive answers on axis 2 alone, so the request on axis 1 goes unanswered and the first
  // line fails.
  drives[0].axes = {2};
  LinesHarness h(drives);
  JobRun r = h.run(on_lines(2, {"--monitor-version", "--json"}));
  EXPECT_EQ(r.code, kExitNoMonitor) << r.err;
  // One line end in the whole output means one JSON object on one line, with no table around it.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["failed"], nlohmann::json({"/dev/sim0"}));
  ASSERT_EQ(j["lines"].size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    const auto& line = j["lines"][n];
    EXPECT_EQ(line["line"], LinesHarness::device(n));
    EXPECT_TRUE(line["axis"].is_null());
    EXPECT_EQ(line["what"], "monitor version");
    EXPECT_EQ(line["job"]["job"], "monitor-version");
    EXPECT_EQ(line["job"]["device"], LinesHarness::device(n));
    EXPECT_EQ(line["job"]["baud"], 19200);
    EXPECT_EQ(line["exit_status"], line["job"]["exit_status"]);
    // The result field copies the job's error when the line failed and its summary when it went
    // well.
    EXPECT_EQ(line["result"], n == 0 ? line["job"]["error"] : line["job"]["summary"]);
  }
  EXPECT_EQ(j["lines"][1]["job"]["monitor_version"], "0501");
  EXPECT_EQ(j["lines"][1]["result"], "monitor version 0501 on axis 1");
}

TEST_F(LineJobs, ReadWritesAFileALineByItsName) {
  LinesHarness h({{}, {}});
  std::vector<std::vector<uint8_t>> held;
  for (size_t n = 0; n < 2; ++n) {
    std::vector<uint8_t> image(1u << 20, 0xFF);
    // The two drives hold different bytes, so files written under each other's names would be
    // noticed.
    held.push_back(random_bytes(1024, 40 + static_cast<int>(n)));
    std::copy(held.back().begin(), held.back().end(), image.begin() + kAt);
    h.drive(n).load_flash(1, image);
  }
  // 0x8000:0x8400 is 0x400 bytes, exactly the 1024 loaded above. {line} becomes sim0 and sim1,
  // which gives m-sim0.bin and m-sim1.bin.
  JobRun r = h.run(on_lines(2, {"--read", "0x8000:0x8400", "-o", dir.file("m-{line}.bin")}));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  for (size_t n = 0; n < 2; ++n) {
    const std::string name = "m-sim" + std::to_string(n) + ".bin";
    EXPECT_EQ(dir.get(name), std::string(held[n].begin(), held[n].end())) << name;
    EXPECT_NE(row_of(r.out, LinesHarness::device(n)).find("into " + dir.file(name)), std::string::npos) << r.out;
  }
}

// The lines' speeds and axes from a file, each line as the file says.
TEST_F(LineJobs, LinesFileGivesEachLineItsSpeedAndAxis) {
  std::vector<drivesim::DriveOptions> drives(2);
  // Each drive answers just to its own setting, sim0 on axis 3 and sim1 at 9600, so a line that
  // ignored the file would get no answer.
  drives[0].axes = {3};
  drives[1].baud = 9600;
  LinesHarness h(drives);
  const std::string lines = dir.put("tray.lines", "# the tray\n/dev/sim0 - 3\n/dev/sim1 9600\n");
  // The arguments are written out because on_lines adds --device, which is refused together with
  // --lines. The 19200 here serves sim0, whose speed is a dash.
  JobRun r = h.run({"--monitor-version", "--lines", lines, "--baud", "19200", "--quiet"});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_NE(row_of(r.out, "/dev/sim0").find("monitor version 0501 on axis 3"), std::string::npos) << r.out;
  EXPECT_NE(row_of(r.out, "/dev/sim1").find("monitor version 0501 on axis 1"), std::string::npos) << r.out;
}

TEST_F(LineJobs, RowsOnATerminalAreRedrawnInPlace) {
  LinesHarness h({{}, {}});
  h.io.rows_in_place = true;
  JobRun r = h.run(on_lines(2, {"--program", file}, false));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // Every row is first drawn with a line end, which reserves its place on the screen. The sequence
  // after the text clears what is left of the row.
  EXPECT_EQ(r.err.rfind("/dev/sim0  reaching the monitor on axis 1\x1b[K\n/dev/sim1  reaching the monitor on axis 1\x1b[K\n", 0),
            0u)
      << r.err;
  // The sequence moves the cursor up two rows, one for each line of this job, back to the first
  // row.
  EXPECT_NE(r.err.find("\x1b[2A\r/dev/sim0  programming: "), std::string::npos) << "the first row rewritten";
  EXPECT_NE(r.err.find("\r/dev/sim1  programming: "), std::string::npos);
  // The rows end with each line's result; the cursor below them.
  const size_t last0 = r.err.rfind("/dev/sim0  programmed 64 blocks"), last1 = r.err.rfind("/dev/sim1  programmed 64 blocks");
  // The search runs from the end, because the row has been drawn many times and its result comes
  // last.
  EXPECT_NE(last0, std::string::npos) << r.err;
  EXPECT_NE(last1, std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(r.err.find("\r\n"), std::string::npos) << "no row drawn as a line of its own";
}

TEST_F(LineJobs, RowsOffATerminalAreLinesOfTheirOwn) {
  LinesHarness h({{}, {}});
  JobRun r = h.run(on_lines(2, {"--program", file}, false));
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  const std::vector<std::string> err = lines_of(r.err);
  for (const std::string& device : {LinesHarness::device(0), LinesHarness::device(1)}) {
    // The first message is compared as a whole line. The progress lines below are matched by their
    // beginning, since their figures change, and anywhere in the log, since the two lines'
    // messages may mix.
    EXPECT_NE(std::find(err.begin(), err.end(), device + "  reaching the monitor on axis 1"), err.end()) << r.err;
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) {
      return l.rfind(device + "  programming: ", 0) == 0;
    })) << r.err;
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [&](const std::string& l) {
      return l.rfind(device + "  programmed 64 blocks", 0) == 0;
    })) << r.err;
  }
}

}  // namespace
}  // namespace jobstest
