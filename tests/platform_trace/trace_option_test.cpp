// What a program with a trace option holds: "--trace FILE" taken out of its
// arguments, and the trace of every line opened on its service from its
// start to its end. On POSIX and Windows alike; trace_fifo_test.cpp has
// what needs a FIFO.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/line_trace.h"
#include "platform/native.h"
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
      {{"--trace=--device", "x"}, "--device", {"x"}},  // after "=" the file, whatever it looks like
      {{"--tracer", "x"}, std::nullopt, {"--tracer", "x"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    Args args = c.args;
    std::string error;
    EXPECT_EQ(cli::take_trace_option(args, error), c.path) << shown;
    EXPECT_EQ(error, "") << shown;
    EXPECT_EQ(args, c.rest) << shown;
  }
}

// An option after it is no file: the file was left out.
TEST(TraceOption, WithoutAFileIsAnError) {
  for (Args args : {Args{"--trace"}, Args{"x", "--trace="}, Args{"--trace", ""}, Args{"--trace", "--device", "d"},
                    Args{"--trace", "--"}}) {
    const Args before = args;
    std::string error;
    EXPECT_EQ(cli::take_trace_option(args, error), std::nullopt) << before.back();
    EXPECT_EQ(error, "--trace needs a file") << before.back();
    EXPECT_EQ(args, before) << "left as it was";
  }
}

TEST(TraceOnLines, TracesTheServiceUntilItEnds) {
  TempDir dir;
  const std::string path = dir.file("job.trace");
  // Declared outside the block so that the service outlives the trace attached to it.
  platform::LineService lines;
  {
    platform::TraceOnLines trace(lines, path, "flashjob");
    ASSERT_TRUE(trace.ok()) << trace.error();
    ASSERT_NE(trace.trace(), nullptr);
    EXPECT_EQ(lines.trace(), trace.trace());
    // One event gives a file of exactly three lines: heading, this loss, ending.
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

TEST(TraceOnLines, NoPathNoTraceAndAPathItCannotWriteIsAnError) {
  platform::LineService lines;
  platform::TraceOnLines none(lines, std::nullopt, "x");
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.trace(), nullptr);
  EXPECT_EQ(lines.trace(), nullptr);

  // An empty path is not the same as none: nullopt means no trace was asked for and is ok, an
  // empty string is an error.
  platform::TraceOnLines empty(lines, std::string(), "x");
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the trace needs a file name");

  TempDir dir;
  // The directory "missing" is never made, so opening the file fails and the system's reason ends
  // the message.
  const std::string bad = dir.file("missing/t");
  platform::TraceOnLines refused(lines, bad, "x");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot write the trace " + bad + ": No such file or directory");
  EXPECT_EQ(lines.trace(), nullptr);
}

}  // namespace
}  // namespace tracetest
