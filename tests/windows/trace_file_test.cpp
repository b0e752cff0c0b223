// The line's trace on Windows, beside the shared tests of its lines
// (tests/platform_trace, built here too, which also show that its lines end
// in LF alone): the file can be read while the program writes it, and a COM
// port that does not open leaves nothing in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/serial_port.h"
#include "tests/platform_trace/trace_file.h"

namespace {

// What an operator's `type`, editor or tail does: open it for reading,
// sharing it with the writer.
TEST(WindowsTrace, CanBeReadWhileItIsWritten) {
  tracetest::TempDir dir;
  const std::string path = dir.file("run.trace");
  std::string error;
  std::unique_ptr<platform::LineTrace> trace = platform::LineTrace::create(path, "x", error);
  ASSERT_NE(trace, nullptr) << error;
  const HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  trace->finish();
  EXPECT_EQ(tracetest::read_lines(path).size(), 2u);
}

TEST(WindowsTrace, APortThatDoesNotOpenIsNotTraced) {
  tracetest::TempDir dir;
  const std::string path = dir.file("run.trace");
  platform::LineService lines;
  platform::TraceOnLines trace(lines, path, "x");
  ASSERT_TRUE(trace.ok()) << trace.error();
  EXPECT_FALSE(platform::open_serial_port("COM249", {}, lines).port);
  EXPECT_EQ(trace.finish(), "");
  const std::vector<std::string> file = tracetest::read_lines(path);
  ASSERT_EQ(file.size(), 2u) << "the heading and the ending only";
  EXPECT_NE(file[1].find(" * trace ended, "), std::string::npos) << file[1];
}

}  // namespace
