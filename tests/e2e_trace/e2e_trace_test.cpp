// The line's trace end to end: TARN and 4700U run in tmux with /TRACE=
// against drivesim --trace, and the traces of the two ends of one line are
// read back. Each program's trace holds whole frames (every frame line is
// STX .. ETX with its XOR checksum), the line's events in order, and the
// same bytes as the far end's trace with the directions swapped. Nothing is
// timed: times are only seen never to go back. A trace on a FIFO whose
// reader does not read lets every program end all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/firmware_files.h"
#include "tests/support/shell_session_test.h"
#include "tests/support/tmux_session.h"
#include "tests/support/trace_text.h"

namespace {

using namespace std::chrono_literals;
using testsupport::TmuxSession;

const std::string kConfigurator = CONFIGURATOR_PATH;
const std::string kTarn = TARN_PATH;
const std::string kDrivesim = DRIVESIM_PATH;

using testsupport::TraceLine;
using Trace = testsupport::TraceText;

// STX .. ETX and the XOR of STX .. ETX after it.
bool whole_frame(const std::vector<uint8_t>& b) {
  if (b.size() < 3 || b.front() != 0x02 || b[b.size() - 2] != 0x03) return false;
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); ++i) sum ^= b[i];
  return sum == b.back();
}

// The mark a line of these bytes must carry: none for a whole frame with
// its XOR, for ACK, NAK and "MR"; "!checksum" for a whole frame (STX up to
// its first ETX and one byte) with another; "!torn" for a frame without its
// end; "!noise" for bytes outside any frame.
std::string expected_damage(const std::vector<uint8_t>& b) {
  if (b == std::vector<uint8_t>{0x06} || b == std::vector<uint8_t>{0x15} || b == std::vector<uint8_t>{'M', 'R'})
    return "";
  if (b.front() != 0x02) return "!noise";
  const auto etx = std::find(b.begin() + 1, b.end(), 0x03);
  if (etx == b.end() || etx + 2 != b.end()) return "!torn";
  return whole_frame(b) ? "" : "!checksum";
}

testing::AssertionResult times_never_go_back(const Trace& t) {
  for (size_t i = 1; i < t.lines.size(); ++i)
    if (t.lines[i].time < t.lines[i - 1].time)
      return testing::AssertionFailure() << "line " << i + 1 << " at " << t.lines[i].time << " after "
                                         << t.lines[i - 1].time;
  return testing::AssertionSuccess();
}

// The shorter of the two is where the longer begins, and holds `at_least`;
// its last line may be the beginning of the other's (a frame on its way
// when the line closed).
testing::AssertionResult one_begins_the_other(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                              size_t at_least) {
  const size_t n = std::min(a.size(), b.size());
  if (n < at_least) return testing::AssertionFailure() << n << " lines, fewer than " << at_least;
  for (size_t i = 0; i < n; ++i) {
    const std::string& shorter = a[i].size() < b[i].size() ? a[i] : b[i];
    const std::string& longer = a[i].size() < b[i].size() ? b[i] : a[i];
    if (a[i] != b[i] && !(i + 1 == n && longer.rfind(shorter, 0) == 0))
      return testing::AssertionFailure() << "line " << i << ": \"" << a[i] << "\" and \"" << b[i] << "\"";
  }
  return testing::AssertionSuccess();
}

// The last line of one direction, when the line closed in the middle of it.
bool last_of_its_direction(const Trace& t, size_t i) {
  for (size_t k = i + 1; k < t.lines.size(); ++k)
    if (t.lines[k].mark == t.lines[i].mark) return false;
  return true;
}

class TraceE2E : public testsupport::ShellSessionTest {
 protected:
  TraceE2E() : ShellSessionTest("/tmp/e2e-trace-") {}
  // Polls the file until it holds `n` lines with `part`; false after a
  // generous limit.
  bool file_has_lines(const std::string& name, const std::string& part, size_t n) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      size_t found = 0;
      std::istringstream in(file(name));
      for (std::string line; std::getline(in, line);) found += line.find(part) != std::string::npos;
      if (found >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  TmuxSession& start(const std::string& program, const std::string& args, const std::string& drivesim_args) {
    return start_command(testsupport::shell_quote(program) + " /DEV=" + link() + " " + args, drivesim_args);
  }
  // `command` (shell text) on the line of a drivesim with `drivesim_args`.
  TmuxSession& start_command(const std::string& command, const std::string& drivesim_args) {
    return start_shell(start_drivesim(kDrivesim, drivesim_args + " --trace drive.trace") + command +
                       "; echo $? > rc; " + kStopDrivesim + "echo SHELL-DONE; sleep 30");
  }
  // Polls until the file holds `bytes`; false after a generous limit.
  bool file_reaches(const std::string& name, size_t bytes) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (file(name).size() >= bytes) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// A FIFO in the test's directory that the test holds open for reading and
// never reads, made as small as the kernel allows.
class UnreadFifo {
 public:
  explicit UnreadFifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    reader_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader_, 0) << path;
    size_ = fcntl(reader_, F_SETPIPE_SZ, 4096);
    EXPECT_GT(size_, 0);
  }
  ~UnreadFifo() { close(reader_); }
  UnreadFifo(const UnreadFifo&) = delete;
  UnreadFifo& operator=(const UnreadFifo&) = delete;
  // What it holds when full.
  size_t size() const { return static_cast<size_t>(size_); }

 private:
  int reader_ = -1;
  int size_ = 0;
};

TEST_F(TraceE2E, TarnAndTheDriveTraceTheSameLine) {
  TmuxSession& t = start(kTarn, "/BD19200 /TRACE=tarn.trace", "--monitor");
  ASSERT_TRUE(t.wait_for_text("TARN> ")) << t.capture().text();
  t.send_literal("V");
  ASSERT_TRUE(t.wait_for_text("Monitor version: ")) << t.capture().text();
  t.send_literal("R");
  ASSERT_TRUE(t.wait_for_text("Enter new bloc address")) << t.capture().text();
  t.send_keys({"Enter"});
  ASSERT_TRUE(t.wait_for_text("Bloc number : ")) << t.capture().text();
  t.send_literal("M");
  ASSERT_TRUE(t.wait_for_text("monitor request....OK")) << t.capture().text();
  t.send_literal("Q");
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");

  const Trace tarn = testsupport::read_trace_text(file("tarn.trace"));
  const Trace drive = testsupport::read_trace_text(file("drive.trace"));
  EXPECT_EQ(tarn.heading.rfind("# line trace of TARN, started ", 0), 0u) << tarn.heading;
  EXPECT_EQ(drive.heading.rfind("# line trace of drivesim, started ", 0), 0u) << drive.heading;
  EXPECT_EQ(tarn.ending, "trace ended, no trace lines lost");
  EXPECT_EQ(drive.ending, "trace ended, no trace lines lost");
  EXPECT_TRUE(times_never_go_back(tarn));

  const std::vector<std::string> events = tarn.events();
  ASSERT_EQ(events.size(), 2u) << file("tarn.trace");
  EXPECT_EQ(events[0], "opened " + link() + ", 19200 bit/s 8N1, the device counts no line errors");
  EXPECT_EQ(events[1], "closed");
  EXPECT_EQ(tarn.lines.front().mark, '*') << "the open comes first";
  EXPECT_EQ(tarn.lines.back().event, "closed") << "and the close last";

  EXPECT_TRUE(tarn.has('>', "02 31 56 20 03 46   .1V .F")) << file("tarn.trace");
  EXPECT_TRUE(tarn.has('>', "02 31 52 30 30 30 30 03 62   .1R0000.b")) << file("tarn.trace");
  EXPECT_TRUE(tarn.has('>', "02 31 43 48 03 3B   .1CH.;")) << file("tarn.trace");
  EXPECT_TRUE(tarn.has('>', "4D 52   MR")) << file("tarn.trace");
  EXPECT_TRUE(tarn.has('<', "06   .")) << file("tarn.trace");
  size_t frames = 0;
  for (const TraceLine& l : tarn.lines) {
    if (l.mark == '*' || l.rest() == "4D 52   MR" || l.rest() == "06   .") continue;
    EXPECT_TRUE(whole_frame(l.bytes)) << l.rest();
    ++frames;
  }
  EXPECT_GE(frames, 5u) << "V, R and CH, the version and the block dump";
  // The block dump: STX, two bytes, the block number, 256 hex digits, ETX, checksum.
  bool dump = false;
  for (const TraceLine& l : tarn.lines) dump |= l.mark == '<' && l.bytes.size() == 265;
  EXPECT_TRUE(dump) << file("tarn.trace");

  // What one end sent the other received, line for line.
  EXPECT_EQ(tarn.hex('>'), drive.hex('<'));
  EXPECT_EQ(tarn.hex('<'), drive.hex('>'));
  const std::vector<std::string> drive_events = drive.events();
  ASSERT_GE(drive_events.size(), 2u) << file("drive.trace");
  EXPECT_EQ(drive_events[1], "speed changed to 19200 bit/s 8N1");
}

TEST_F(TraceE2E, The4700UAndTheDriveTraceTheSameLine) {
  TmuxSession& t = start(kConfigurator, "/BD38 /TRACE=4700u.trace", "");
  ASSERT_TRUE(t.wait_until([](const testsupport::ScreenCapture& s) {
    return s.row_text(2).find("ONLINE    connected") != std::string::npos;
  })) << t.capture().text();
  // Online a while: the page cycle and the background read of 0 to 95
  // reach the trace as they happen, not only at the end.
  ASSERT_TRUE(file_has_lines("4700u.trace", " < 02 31 52 ", 100)) << file("4700u.trace");
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");

  const Trace program = testsupport::read_trace_text(file("4700u.trace"));
  const Trace drive = testsupport::read_trace_text(file("drive.trace"));
  EXPECT_EQ(program.heading.rfind("# line trace of 4700U, started ", 0), 0u) << program.heading;
  EXPECT_EQ(program.ending, "trace ended, no trace lines lost");
  EXPECT_TRUE(times_never_go_back(program));
  const std::vector<std::string> events = program.events();
  ASSERT_EQ(events.size(), 2u) << file("4700u.trace");
  EXPECT_EQ(events[0], "opened " + link() + ", 38400 bit/s 8N1, the device counts no line errors");
  EXPECT_EQ(events[1], "closed");

  EXPECT_TRUE(program.has('>', "02 31 52 30 30 30 30 30 03 52   .1R00000.R")) << "the read of parameter 0";
  size_t answers = 0;
  for (size_t i = 0; i < program.lines.size(); ++i) {
    const TraceLine& l = program.lines[i];
    if (l.mark == '*') continue;
    // 4700U may close its line in the middle of an answer.
    if (last_of_its_direction(program, i) && !whole_frame(l.bytes)) {
      EXPECT_EQ(l.bytes.front(), 0x02) << "the beginning of a frame: " << l.rest();
      continue;
    }
    EXPECT_TRUE(whole_frame(l.bytes)) << l.rest();
    answers += l.mark == '<';
  }
  EXPECT_GE(answers, 20u);

  // The drive answered what it received; the last of it may have been on
  // its way when either end stopped.
  EXPECT_TRUE(one_begins_the_other(program.hex('>'), drive.hex('<'), 20));
  EXPECT_TRUE(one_begins_the_other(program.hex('<'), drive.hex('>'), 20));
}

// A drive that flips bits of its answers: both traces mark every damaged
// line, and only those, for what it is, and the frames with a wrong
// checksum are the same in both.
TEST_F(TraceE2E, DamagedAnswersAreMarkedInBothTraces) {
  TmuxSession& t = start(kConfigurator, "/BD38 /TRACE=4700u.trace", "--corrupt 0.05");
  ASSERT_TRUE(file_has_lines("4700u.trace", "  !checksum", 3)) << file("4700u.trace");
  t.send_keys({"Escape"});
  ASSERT_TRUE(t.wait_for_text("SHELL-DONE")) << t.capture().text();
  EXPECT_EQ(file("rc"), "0\n");

  const Trace program = testsupport::read_trace_text(file("4700u.trace"));
  const Trace drive = testsupport::read_trace_text(file("drive.trace"));
  for (const Trace* trace : {&program, &drive})
    for (const TraceLine& l : trace->lines) {
      if (l.mark == '*') continue;
      EXPECT_EQ(l.damage, expected_damage(l.bytes)) << l.rest();
    }
  const auto bad_checksums = [](const Trace& trace, char mark) {
    std::vector<std::string> out;
    for (const TraceLine& l : trace.lines)
      if (l.mark == mark && l.damage == "!checksum") out.push_back(l.hex);
    return out;
  };
  EXPECT_TRUE(one_begins_the_other(bad_checksums(program, '<'), bad_checksums(drive, '>'), 3));
}

// A trace that cannot be written ends the program before it takes the
// terminal or the line, with the reason.
TEST_F(TraceE2E, AProgramRefusesATraceItCannotWrite) {
  struct Case {
    std::string program, name;
  } cases[] = {{kConfigurator, "4700U"}, {kTarn, "TARN"}};
  for (const Case& c : cases) {
    const std::string bad = dir_ + "/no/such/dir/t";
    const std::string command = "cd " + testsupport::shell_quote(dir_) + " && " + testsupport::shell_quote(c.program) +
                                " /DEV=" + testsupport::shell_quote(dir_ + "/no-device") + " " +
                                testsupport::shell_quote("/TRACE=" + bad) + " </dev/null >out 2>err";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
    EXPECT_EQ(file("err"), c.name + ": cannot write the trace " + bad + ": No such file or directory\n") << c.name;
    EXPECT_EQ(file("out"), "") << c.name;
  }
}

// A reader that holds the trace's FIFO open and never reads: the line runs
// on, and the program ends as it would have (its status, the job's own
// report), saying that the trace lost lines. The job ends by itself, or by
// Ctrl-C, and 4700U by Esc, each once its trace is far more than the FIFO
// holds.
TEST_F(TraceE2E, AFifoThatIsNotReadDoesNotHoldTheEnd) {
  struct Case {
    std::string name, command, end_key;
    std::string rc;
    std::string also_said;  // on standard error, besides the lost lines
  };
  const std::string tarn = testsupport::shell_quote(kTarn) + " --device " + link() + " --baud 19200 --quiet --trace fifo ";
  const Case cases[] = {
      {"TARN", tarn + "--read 0:0x1000 -o out.bin", "", "0", ""},
      // The shell lives through the Ctrl-C to write down how TARN ended.
      {"TARN", "trap : INT; " + tarn + "--program fw.bin --address 0", "C-c", "130", "stopped by SIGINT"},
      {"4700U", testsupport::shell_quote(kConfigurator) + " /DEV=" + link() + " /BD38 /TRACE=fifo", "Escape", "0", ""},
  };
  test_support::write_file(dir_ + "/fw.bin", test_support::random_bytes(32 * 1024, 17));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::error_code ec;
    for (const char* name : {"fifo", "rc", "err", "drive.trace"}) std::filesystem::remove(dir_ + "/" + name, ec);
    UnreadFifo fifo(dir_ + "/fifo");
    TmuxSession& t = start_command(c.command + " 2>err", "");
    if (!c.end_key.empty()) {
      // The drive's trace holds what the program's does, the other way round.
      ASSERT_TRUE(file_reaches("drive.trace", 8 * fifo.size())) << t.capture().text();
      t.send_keys({c.end_key});
    }
    ASSERT_TRUE(t.wait_for_text("SHELL-DONE", 60s)) << t.capture().text() << file("err");
    EXPECT_EQ(file("rc"), c.rc + "\n") << file("err");
    const std::string err = file("err");
    EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)" + c.name + ": the trace fifo lost [0-9]+ lines: the file took "
                                                  "no more of them, and the end did not wait for it\n$")))
        << err;
    if (!c.also_said.empty()) {
      EXPECT_NE(err.find(c.also_said), std::string::npos) << err;
    }
  }
}

}  // namespace
