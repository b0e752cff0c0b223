// A file that cannot keep up costs trace lines, never the line's bytes or
// time: the trace is written into a pipe that nobody reads (a disk that
// stalls) or whose reader has gone (a file that refuses), and every line is
// either in the file or counted as lost. Waits have generous limits and
// nothing depends on how long anything took.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/line_trace.h"

namespace tracetest {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // only reached when something is broken

// A pipe the trace writes into, made as small as the kernel allows so that
// it fills after a few lines.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
    (void)fcntl(write_, F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    if (reader_.joinable()) reader_.join();
    if (read_ >= 0) close(read_);
    if (write_ >= 0) close(write_);
  }
  // The end the trace takes (and closes).
  int give_write_end() { return std::exchange(write_, -1); }
  void close_read_end() { close(std::exchange(read_, -1)); }
  // From now on everything is read, until the trace closes its end.
  void start_reading() {
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(read_, buf, sizeof buf);
        if (n <= 0) return;
        text_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  // All that was read, once the trace has closed its end.
  std::string text() {
    if (reader_.joinable()) reader_.join();
    return text_;
  }

 private:
  int read_ = -1, write_ = -1;
  std::thread reader_;
  std::string text_;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Tally {
  uint64_t frames = 0;   // lines of the frames sent
  uint64_t marked = 0;   // lines said lost by the markers
  uint64_t others = 0;   // lines that are neither, nor heading or ending
  std::string ending;
};

Tally tally(const std::string& text) {
  static const std::regex marker(R"(^ +[0-9]+\.[0-9]{6} \* ([0-9]+) trace lines? lost here$)");
  Tally t;
  const std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (i == 0 && lines[i].rfind("# line trace of ", 0) == 0) continue;
    if (i + 1 == lines.size() && lines[i].find(" * trace ended, ") != std::string::npos) {
      t.ending = lines[i].substr(lines[i].find(" * ") + 3);
    } else if (lines[i].find(" > 02 31 54 45 03 21   .1TE.!") == 13) {
      ++t.frames;
    } else if (std::regex_match(lines[i], m, marker)) {
      t.marked += std::stoull(m[1]);
    } else {
      ++t.others;
    }
  }
  return t;
}

const uint8_t kMotorOn[] = {0x02, 0x31, 0x54, 0x45, 0x03, 0x21};

std::unique_ptr<platform::LineTrace> trace_into(Pipe& pipe, size_t buffer_bytes) {
  platform::LineTraceOptions options;
  options.buffer_bytes = buffer_bytes;
  options.wait_at_end = kPatience;  // what is read at the end all reaches the file
  return platform::LineTrace::on_descriptor(pipe.give_write_end(), "in the pipe", "tracetest", options);
}

// The file stalls: the buffer fills, lines are dropped and counted; once it
// moves again the next line that fits says how many went missing before it.
TEST(TraceLoss, AStalledFileDropsLinesCountsAndMarksThem) {
  Pipe pipe;
  auto trace = trace_into(pipe, 2048);
  constexpr uint64_t kFrames = 2000;  // about 80 KB of trace: far more than pipe and buffer hold
  for (uint64_t i = 0; i < kFrames; ++i) trace->sent(kMotorOn, sizeof kMotorOn);
  const uint64_t lost = trace->lost_lines();
  EXPECT_GT(lost, 0u);
  EXPECT_LT(lost, kFrames);

  // Moving again: a line gets through (with its marker) once there is room.
  pipe.start_reading();
  uint64_t more = 0;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const uint64_t before = trace->lost_lines();
    trace->sent(kMotorOn, sizeof kMotorOn);
    ++more;
    if (trace->lost_lines() == before) break;
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the trace never took a line again";
    std::this_thread::sleep_for(5ms);
  }
  const uint64_t total_lost = trace->lost_lines();
  trace->finish();
  EXPECT_EQ(trace->lost_lines(), total_lost);

  const Tally t = tally(pipe.text());
  EXPECT_EQ(t.others, 0u);
  EXPECT_EQ(t.frames + total_lost, kFrames + more) << "every line is in the file or counted";
  EXPECT_EQ(t.marked, total_lost) << "the markers account for every lost line";
  EXPECT_EQ(t.ending, "trace ended, " + std::to_string(total_lost) + " trace lines lost; the line lost no byte for it");
  EXPECT_EQ(trace->summary(),
            "the trace in the pipe lost " + std::to_string(total_lost) + " lines: the file could not keep up with the line");
}

// A block frame goes to the file whole, in its 17 rows, or not at all: the
// rows it did not get are what the trace says it lost.
TEST(TraceLoss, AWrappedFrameIsLostWholeAndCountedByItsRows) {
  std::vector<uint8_t> block = {0x02, '1', 'F', '0', '8', '0', '0'};
  block.resize(block.size() + 256, 'F');
  block.push_back(0x03);
  uint8_t sum = 0;
  for (uint8_t b : block) sum ^= b;
  block.push_back(sum);
  Pipe pipe;
  auto trace = trace_into(pipe, 8192);
  constexpr uint64_t kFrames = 200, kRows = 17;
  for (uint64_t i = 0; i < kFrames; ++i) trace->sent(block.data(), block.size());
  pipe.start_reading();
  trace->finish();
  const uint64_t lost = trace->lost_lines();
  EXPECT_GT(lost, 0u);

  uint64_t heads = 0, rows = 0;
  std::string ending;
  for (const std::string& line : split_lines(pipe.text())) {
    if (line.find(" > 02 31 46 30 38 30 30 46 ") == 13) {
      ++heads, ++rows;
    } else if (line.find_first_not_of(' ') < 13 && line[line.find_first_not_of(' ')] == '+') {
      ++rows;
    } else if (line.find(" * trace ended, ") != std::string::npos) {
      ending = line.substr(line.find(" * ") + 3);
    }
  }
  EXPECT_EQ(rows, heads * kRows) << "no frame in part";
  EXPECT_EQ(rows + lost, kFrames * kRows) << "every row is in the file or counted";
  EXPECT_EQ(ending, "trace ended, " + std::to_string(lost) + " trace lines lost; the line lost no byte for it");
}

// The file refuses (full disk, a pipe's reader gone): the lines taken are
// counted as lost, the program gets no SIGPIPE, and the reason is kept.
TEST(TraceLoss, AFileThatRefusesCountsEveryLineAndSaysWhy) {
  Pipe pipe;
  pipe.close_read_end();
  auto trace = trace_into(pipe, 1 << 16);
  for (int i = 0; i < 100; ++i) trace->sent(kMotorOn, sizeof kMotorOn);
  trace->finish();
  // The heading, the 100 frames and the ending itself.
  EXPECT_EQ(trace->lost_lines(), 102u);
  EXPECT_EQ(trace->summary(), "the trace in the pipe lost 102 lines: Broken pipe");
}

// A file that holds still for good does not hold the program at all: all
// of 5000 lines are handled (dropped) at once, and a second trace on the
// same kind of pipe, read, gets them all.
TEST(TraceLoss, ABlockedFileNeverBlocksTheCaller) {
  Pipe stalled;
  auto blocked = trace_into(stalled, 1024);
  Pipe read;
  read.start_reading();
  auto flowing = trace_into(read, 1 << 20);
  for (int i = 0; i < 5000; ++i) {
    blocked->sent(kMotorOn, sizeof kMotorOn);
    flowing->sent(kMotorOn, sizeof kMotorOn);
  }
  EXPECT_GT(blocked->lost_lines(), 4000u);
  flowing->finish();
  EXPECT_EQ(flowing->lost_lines(), 0u);
  EXPECT_EQ(tally(read.text()).frames, 5000u);
  stalled.start_reading();  // lets the stalled writer finish
  blocked->finish();
}

}  // namespace
}  // namespace tracetest
