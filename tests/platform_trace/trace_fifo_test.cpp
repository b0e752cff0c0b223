// What a program with a trace holds when its file is a FIFO: lines dropped
// while the reader does not read, counted and told at the end, and a FIFO
// without a reader refused before anything starts. POSIX only.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/line_service.h"
#include "platform/line_trace.h"
#include "tests/platform_trace/trace_file.h"

namespace tracetest {
namespace {

// What the program says at its end when the file could not keep up: the
// trace goes to a FIFO whose reader does not read until the end.
TEST(TraceOnLines, SaysAtTheEndHowManyLinesWereLost) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  platform::LineService lines;
  platform::LineTraceOptions options;
  options.buffer_bytes = 1024;
  platform::TraceOnLines trace(lines, fifo, "flashjob", options);
  ASSERT_TRUE(trace.ok()) << trace.error();
  const uint8_t ack = 0x06;
  for (int i = 0; i < 20000; ++i) trace.trace()->received(&ack, 1);  // about 400 KB
  const uint64_t lost = trace.trace()->lost_lines();
  ASSERT_GT(lost, 0u);
  std::thread drain([reader] {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(reader, buf, sizeof buf);
      if (n == 0) return;
      if (n < 0 && errno != EAGAIN) return;
      if (n < 0) usleep(1000);
    }
  });
  EXPECT_EQ(trace.finish(), "the trace " + fifo + " lost " + std::to_string(lost) +
                                " lines: the file could not keep up with the line");
  drain.join();
  close(reader);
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
