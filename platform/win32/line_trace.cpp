/*
 * A given path only sets the error text, so ok() turns false; nothing is opened.
 */
#include "platform/win32/line_trace.h"

namespace platform {

TraceOnLines::TraceOnLines(LineService&, const std::optional<std::string>& path, std::string_view) {
  if (path) error_ = "/TRACE=" + *path + ": the line's trace needs Linux; it is not written on Windows";
}

}  // namespace platform
