// What a program with a trace holds when its file is a FIFO: lines dropped
// while the reader does not read, counted and told at the end; a reader
// that never reads does not hold the end; and a FIFO without a reader
// refused before anything starts. POSIX only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/line_trace.h"
#include "platform/posix/line_service.h"
#include "tests/platform_trace/trace_file.h"

namespace tracetest {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 10s;  // only reached when something is broken

// A FIFO in a directory of its own, held open by a reader that reads only
// when the test says so.
class Fifo {
 public:
  Fifo() : path_(dir_.file("fifo")) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0);
    reader_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(reader_, 0);
  }
  ~Fifo() {
    if (drain_.joinable()) drain_.join();
    close(reader_);
  }
  const std::string& path() const { return path_; }
  // From now on everything is read and thrown away, until the writer closes.
  void start_draining() {
    drain_ = std::thread([fd = reader_] {
      char buf[4096];
      for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) return;
        if (n < 0 && errno != EAGAIN) return;
        if (n < 0) usleep(1000);
      }
    });
  }
  // What the FIFO holds, once the writer has closed it.
  std::string read_rest() {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(reader_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    return text;
  }

 private:
  TempDir dir_;
  std::string path_;
  int reader_ = -1;
  std::thread drain_;
};

// What the program says at its end when the file could not keep up: the
// trace goes to a FIFO whose reader does not read until the end.
TEST(TraceOnLines, SaysAtTheEndHowManyLinesWereLost) {
  Fifo fifo;
  platform::LineService lines;
  platform::LineTraceOptions options;
  options.buffer_bytes = 1024;
  options.wait_at_end = kPatience;  // the reader reads at the end: nothing more is lost there
  platform::TraceOnLines trace(lines, fifo.path(), "flashjob", options);
  ASSERT_TRUE(trace.ok()) << trace.error();
  const uint8_t ack = 0x06;
  for (int i = 0; i < 20000; ++i) trace.trace()->received(&ack, 1);  // about 400 KB
  const uint64_t lost = trace.trace()->lost_lines();
  ASSERT_GT(lost, 0u);
  fifo.start_draining();
  EXPECT_EQ(trace.finish(), "the trace " + fifo.path() + " lost " + std::to_string(lost) +
                                " lines: the file could not keep up with the line");
}

// A reader that holds the FIFO open and never reads does not hold the end:
// finish() returns, the FIFO keeps what it took, and the rest (the ending
// among it) is counted and said.
TEST(TraceOnLines, AReaderThatDoesNotReadDoesNotHoldTheEnd) {
  Fifo fifo;
  platform::LineService lines;
  platform::TraceOnLines trace(lines, fifo.path(), "flashjob");
  ASSERT_TRUE(trace.ok()) << trace.error();
  const uint8_t ack = 0x06;
  constexpr uint64_t kAcks = 20000;  // about 400 KB: the buffer takes it, the FIFO does not
  for (uint64_t i = 0; i < kAcks; ++i) trace.trace()->received(&ack, 1);
  ASSERT_EQ(trace.trace()->lost_lines(), 0u);

  auto note = std::async(std::launch::async, [&trace] { return trace.finish(); });
  if (note.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the end waited for the reader";
    fifo.start_draining();  // lets it end
    note.wait();
    return;
  }
  const std::string text = fifo.read_rest();
  const auto whole_lines = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  const uint64_t lost = kAcks + 2 - whole_lines;  // with the heading and the ending
  EXPECT_GT(whole_lines, 1u) << "the FIFO has what it took";
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(trace.trace()->lost_lines(), lost);
  EXPECT_EQ(note.get(), "the trace " + fifo.path() + " lost " + std::to_string(lost) +
                            " lines: the file took no more of them, and the end did not wait for it");
}

// A FIFO nobody reads would hold the program before it starts: refused.
TEST(TraceOnLines, RefusesAFifoWithoutAReader) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::LineService lines;
  platform::TraceOnLines trace(lines, fifo, "x");
  EXPECT_FALSE(trace.ok());
  EXPECT_EQ(trace.error(), "cannot write the trace " + fifo + ": a FIFO that nobody reads");
}

}  // namespace
}  // namespace tracetest
