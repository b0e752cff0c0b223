// What a program with a trace option holds: "--trace FILE" taken out of its
// arguments, and the trace of every line opened on its service from its
// start to its end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/line_service.h"
#include "platform/line_trace.h"
#include "tests/platform_trace/trace_file.h"

namespace tracetest {
namespace {

using Args = std::vector<std::string>;

TEST(TraceOption, ComesOutOfTheArguments) {
  struct Case {
    Args args;
    std::optional<std::string> path;
    Args rest;
  } cases[] = {
      {{}, std::nullopt, {}},
      {{"--device", "/dev/ttyUSB0"}, std::nullopt, {"--device", "/dev/ttyUSB0"}},
      {{"--trace", "run.trace", "--device", "d"}, "run.trace", {"--device", "d"}},
      {{"--device", "d", "--trace=run.trace"}, "run.trace", {"--device", "d"}},
      {{"--trace", "a", "--trace", "b"}, "b", {}},
      {{"--trace", "--device"}, "--device", {}},  // the next argument is the file, whatever it looks like
      {{"--tracer", "x"}, std::nullopt, {"--tracer", "x"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    Args args = c.args;
    std::string error;
    EXPECT_EQ(platform::take_trace_option(args, error), c.path) << shown;
    EXPECT_EQ(error, "") << shown;
    EXPECT_EQ(args, c.rest) << shown;
  }
}

TEST(TraceOption, WithoutAFileIsAnError) {
  for (Args args : {Args{"--trace"}, Args{"x", "--trace="}, Args{"--trace", ""}}) {
    const Args before = args;
    std::string error;
    EXPECT_EQ(platform::take_trace_option(args, error), std::nullopt) << before.back();
    EXPECT_EQ(error, "--trace needs a file") << before.back();
    EXPECT_EQ(args, before) << "left as it was";
  }
}

TEST(TraceOnLines, TracesTheServiceUntilItEnds) {
  TempDir dir;
  const std::string path = (dir.path() / "job.trace").string();
  platform::LineService lines;
  {
    platform::TraceOnLines trace(lines, path, "flashjob");
    ASSERT_TRUE(trace.ok()) << trace.error();
    ASSERT_NE(trace.trace(), nullptr);
    EXPECT_EQ(lines.trace(), trace.trace());
    trace.trace()->lost("gone");
    EXPECT_EQ(trace.finish(), "");
    EXPECT_EQ(lines.trace(), nullptr) << "the service is let go at the end";
  }
  const std::vector<std::string> file = read_lines(path);
  ASSERT_EQ(file.size(), 3u);
  EXPECT_EQ(file[0].rfind("# line trace of flashjob, ", 0), 0u);
  EXPECT_NE(file[1].find(" * lost: gone"), std::string::npos);
  EXPECT_NE(file[2].find(" * trace ended, no trace lines lost"), std::string::npos);
}

// What the program says at its end when the file could not keep up: the
// trace goes to a FIFO whose reader does not read until the end.
TEST(TraceOnLines, SaysAtTheEndHowManyLinesWereLost) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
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
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::LineService lines;
  platform::TraceOnLines trace(lines, fifo, "x");
  EXPECT_FALSE(trace.ok());
  EXPECT_EQ(trace.error(), "cannot write the trace " + fifo + ": a FIFO that nobody reads");
}

TEST(TraceOnLines, NoPathNoTraceAndAPathItCannotWriteIsAnError) {
  platform::LineService lines;
  platform::TraceOnLines none(lines, std::nullopt, "x");
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.trace(), nullptr);
  EXPECT_EQ(lines.trace(), nullptr);

  platform::TraceOnLines empty(lines, std::string(), "x");
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the trace needs a file name");

  TempDir dir;
  const std::string bad = (dir.path() / "missing" / "t").string();
  platform::TraceOnLines refused(lines, bad, "x");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot write the trace " + bad + ": No such file or directory");
  EXPECT_EQ(lines.trace(), nullptr);
}

}  // namespace
}  // namespace tracetest
