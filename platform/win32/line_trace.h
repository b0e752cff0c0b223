// The line's trace (/TRACE=) on Windows: not there yet. Its writer is a
// thread on a POSIX descriptor that keeps the line from waiting on the disk;
// a program given a trace file says that it needs Linux and does not start,
// rather than run without the trace that was asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

class LineService;

// What platform/line_trace.h's TraceOnLines is to a program: ok() without
// a path, an error naming the option with one.
class TraceOnLines {
 public:
  TraceOnLines(LineService& lines, const std::optional<std::string>& path, std::string_view program);
  TraceOnLines(const TraceOnLines&) = delete;
  TraceOnLines& operator=(const TraceOnLines&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Nothing was traced, so nothing was lost: "".
  std::string finish() { return {}; }

 private:
  std::string error_;
};

}  // namespace platform
