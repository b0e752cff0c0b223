// The trace of a serial line: every byte sent and received, with the time
// and the direction, one frame per line, and what happened to the line
// (opened, set, line errors, lost, closed), for grep, less and diff.
//
//   # line trace of TARN, started 2026-12-22 20:46:16 UTC; ...
//        0.000000 * opened /dev/ttyUSB0, 19200 bit/s 8N1
//        0.506995 > 02 31 56 20 03 46   .1V .F
//        0.513137 < 02 31 56 30 35 30 31 03 62   .1V0501.b
//        1.330752 > 4D 52   MR
//        1.332554 < 06   .
//
// Times are seconds since the line was first opened, on the monotonic clock,
// to the microsecond: the moment the line's last byte was handed to the
// device (sent) or taken from it (received); lines come in that order. A
// line cut short (a frame torn by an STX, one that stopped for a second or
// was on its way when the line closed) is written only when that is known,
// after lines whose last byte came later: it takes their time, so that
// times never go back. ">"
// is what this program sent, "<" what it received, "*" an event.
//
// Bytes are grouped as the frame layer delimits them: STX up to ETX and the
// checksum after it is one frame; ACK, NAK and the raw monitor request "MR"
// each stand alone; other bytes outside a frame (noise) are gathered, 32 to
// a line. An STX inside a frame begins a new one (the torn one stands
// alone), and a line that gets no byte for a second is written as it is.
//
// A line's bytes go 16 to a row, as in a hex dump. The rows after the first
// have no time and direction but the place of their first byte in the line,
// so that grep '^ *[0-9.]* [<>]' finds one row per line; a short last row
// keeps its text under the text above. TARN's block frame takes 17 rows:
//
//        1.402811 > 02 31 46 30 38 30 30 46 46 46 46 46 46 46 46 46   .1F0800FFFFFFFFF
//             +16   46 46 46 46 46 46 46 46 46 46 46 46 46 46 46 46   FFFFFFFFFFFFFFFF
//                   ... (+32 to +240 as +16)
//            +256   46 46 46 46 46 46 46 03 7E                        FFFFFFF.~
//
// What the frame layer would not take is marked at the end of its line's
// first row, for grep '  !': a frame whose last byte is not the XOR of its
// bytes from STX to ETX, a frame without its end (torn), bytes outside any
// frame (noise):
//
//        2.104387 < 02 31 56 30 35 30 31 03 66   .1V0501.f  !checksum
//        2.117090 < FF 00   ..  !noise
//        2.130552 < 02 31 56   .1V  !torn
//
// Writing never holds the line up: lines go to a buffer that a thread of
// the trace's own writes out (platform/trace_writer.h). When the file cannot
// keep up the buffer fills, and lines are dropped whole, counted by their
// rows, marked where they went missing and summed up in the trace's last
// line. Nor does it hold the program's end: a file that takes nothing more
// (a FIFO whose reader does not read) is given a moment, and what it did
// not take is counted and said by the program (summary()).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/trace_option.h"
#include "platform/serial_port.h"

namespace platform {

class LineService;
class TraceWriter;

struct LineTraceOptions {
  size_t buffer_bytes = size_t{1} << 20;  // about 20 s of a line busy both ways at 38400 bit/s
  // How long the end waits for a file that has no room for what is left.
  std::chrono::milliseconds wait_at_end{300};
  // Microseconds on a monotonic clock; the steady clock unless a test gives its own.
  std::function<int64_t()> clock_us;
};

class LineTrace {
 public:
  using Options = LineTraceOptions;

  // Creates or empties the file `path` (a FIFO with a reader will do, a
  // device will not; on Windows a file on a disk only); null and `error`
  // (names the file and the reason) when it cannot. `program` is named in
  // the first line.
  static std::unique_ptr<LineTrace> create(const std::string& path, std::string_view program, std::string& error,
                                           Options options = {});
  // On a descriptor already open (standard error; the C runtime's on
  // Windows), taken and closed at the end. Throws std::system_error when
  // the writer cannot be set up (the descriptor is closed then too).
  static std::unique_ptr<LineTrace> on_descriptor(int fd, std::string name, std::string_view program,
                                                  Options options = {});
  ~LineTrace();  // finish()
  LineTrace(const LineTrace&) = delete;
  LineTrace& operator=(const LineTrace&) = delete;

  // What the line's owner saw. The first open sets the time to zero.
  void opened(const std::string& device, const LineSettings& settings, bool counts_line_errors);
  void settings_changed(const LineSettings& settings);
  void line_errors(const LineErrors& errors);
  void lost(const std::string& reason);
  void closed();
  void received(const uint8_t* bytes, size_t n);
  void sent(const uint8_t* bytes, size_t n);

  // Writes the lines still open and the last line, which says how many were
  // lost, and closes the file. Idempotent; nothing is traced afterwards.
  void finish();

  // Rows of the file that did not reach it: dropped with the buffer full,
  // or refused by the file.
  uint64_t lost_lines() const;
  const std::string& name() const { return name_; }
  // For the program to say at its end: "" when nothing was lost.
  std::string summary() const;

 private:
  LineTrace(std::unique_ptr<TraceWriter> writer, std::string name, std::string_view program, Options options);

  // One direction's line being gathered.
  struct Gathering {
    enum Kind { kNone, kFrame, kNoise };
    explicit Gathering(char m) : mark(m) {}
    const char mark;
    Kind kind = kNone;
    bool after_etx = false;  // the next byte is the checksum
    int64_t last_us = 0;         // when its last byte came
    int64_t before_last_us = 0;  // and the one before
    std::vector<uint8_t> bytes;

    void append(uint8_t b, int64_t t) {
      bytes.push_back(b);
      before_last_us = last_us;
      last_us = t;
    }
  };

  int64_t now_us() const;
  void bytes(Gathering& g, const uint8_t* bytes, size_t n);
  void byte(Gathering& g, uint8_t b, int64_t t);
  // `whole_frame`: a frame that came up to its checksum.
  void flush(Gathering& g, bool whole_frame = false);
  void flush_stale(int64_t t);
  void flush_all();
  void data_line(char mark, int64_t t, const uint8_t* bytes, size_t n, std::string_view damage = {});
  void event(std::string_view text, std::optional<int64_t> at = std::nullopt);
  void put(int64_t t, uint64_t rows = 1);
  void begin_line(int64_t t, char mark);
  // `t`, or the time of the line written last when that is later.
  int64_t in_order(int64_t t);

  std::unique_ptr<TraceWriter> writer_;
  const std::string name_;
  Options options_;
  int64_t zero_us_ = 0;
  bool opened_before_ = false;
  bool finished_ = false;
  std::optional<LineSettings> settings_;
  Gathering sent_{'>'};
  Gathering received_{'<'};
  std::string line_;          // the line being written; kept to spare allocations
  std::string with_marker_;   // a marker and the line, put as one
  uint64_t dropped_ = 0;      // lines the full buffer refused
  uint64_t unmarked_ = 0;     // of those, not yet marked in the file
  int64_t last_line_us_ = 0;  // the time of the line written last
};

// The trace of every line opened on a LineService while it lives: what a
// program with a trace option holds from its start to its end.
//
//   platform::LineService lines;
//   platform::TraceOnLines trace(lines, "run.trace", "flashjob");
//   if (!trace.ok()) { print trace.error(); return 1; }
//   ... open lines on `lines`, run ...
//   const std::string note = trace.finish();  // "" or how many lines were lost
//
// It must outlive the lines opened on `lines`, and `lines` must outlive it.
class TraceOnLines {
 public:
  // No path: no trace, ok() all the same.
  TraceOnLines(LineService& lines, const std::optional<std::string>& path, std::string_view program,
               LineTraceOptions options = {});
  ~TraceOnLines();  // finish()
  TraceOnLines(const TraceOnLines&) = delete;
  TraceOnLines& operator=(const TraceOnLines&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  LineTrace* trace() const { return trace_.get(); }
  // Ends the trace (LineTrace::finish) and lets the service go; what to tell
  // the user, "" when nothing was lost. Idempotent.
  std::string finish();

 private:
  LineService& lines_;
  std::unique_ptr<LineTrace> trace_;
  std::string error_;
};

}  // namespace platform
