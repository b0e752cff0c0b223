#include "platform/line_trace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/native.h"  // the system's LineService, which TraceOnLines sets
#include "platform/trace_file_os.h"
#include "platform/trace_writer.h"

namespace platform {

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
// A frame's bytes follow each other on the wire: a pause this long means the
// rest is not coming (a torn frame) and what came is written as it is.
constexpr int64_t kGapUs = 1'000'000;
constexpr size_t kNoiseBytes = 32;
// Longer than every frame of both programs (TARN's block frame: 265 bytes).
constexpr size_t kFrameBytes = 1024;
// A line's bytes go 16 to a row, as in a hex dump: a block frame takes 17
// rows of 82 characters instead of one of 1000.
constexpr size_t kRowBytes = 16;
// The time and direction "    12.345678 > " and a row's hex, text and mark.
constexpr size_t kStampChars = 16;
constexpr size_t kRowChars = kStampChars + kRowBytes * 4 + 2 + 12;

int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char kHex[] = "0123456789ABCDEF";

// Outside text (a device path, a system's reason) on one line of the trace.
std::string one_line(std::string_view text) {
  // The backslash is escaped along with control and non-ASCII bytes, so an escape in the trace
  // can't be mistaken for the text itself: a newline becomes \x0A, a backslash \x5C.
  std::string out;
  for (char c : text) {
    // Unsigned before the shift: a negative char would give a negative index into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string settings_text(const LineSettings& s) {
  std::string text = std::to_string(s.baud) + " bit/s ";
  text += std::to_string(s.data_bits);
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(s.parity)));
  text += std::to_string(s.stop_bits);
  return text;
}

// Parity is compared without regard to case, as settings_text() prints it in upper case: 'n' and
// 'N' would read the same in the trace.
bool same_settings(const LineSettings& a, const LineSettings& b) {
  return a.baud == b.baud && std::tolower(a.parity) == std::tolower(b.parity) && a.data_bits == b.data_bits &&
         a.stop_bits == b.stop_bits;
}

std::string wall_clock_now() {
  const std::tm utc = trace_file_os::utc_time(std::time(nullptr));
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// The start of every line: "    12.345678 > ".
std::string stamp(int64_t t, char mark) {
  // A negative time would put a minus sign into the fraction as well, since % keeps the sign.
  if (t < 0) t = 0;
  char text[40];
  std::snprintf(text, sizeof text, "%6lld.%06lld %c ", static_cast<long long>(t / 1'000'000),
                static_cast<long long>(t % 1'000'000), mark);
  return text;
}

// The marks of damage at the end of a line, for grep.
constexpr std::string_view kBadChecksum = "  !checksum", kTorn = "  !torn", kNoise = "  !noise";

// A frame's last byte must be the XOR of the bytes from STX up to ETX.
bool checksum_ok(const std::vector<uint8_t>& frame) {
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < frame.size(); ++i) sum ^= frame[i];
  return sum == frame.back();
}

// The start of a line's later row, under the time: "          +16   ".
std::string row_start(size_t offset) {
  const std::string at = "+" + std::to_string(offset);
  return std::string(kStampChars - 3 - std::min(at.size(), kStampChars - 3), ' ') + at + "   ";
}

std::string lines_lost(uint64_t n) { return std::to_string(n) + (n == 1 ? " trace line" : " trace lines"); }

}  // namespace

std::unique_ptr<LineTrace> LineTrace::create(const std::string& path, std::string_view program, std::string& error,
                                             Options options) {
  std::string reason;
  const int fd = trace_file_os::open_for_trace(path, reason);
  if (fd < 0) {
    error = "cannot write the trace " + path + ": " + reason;
    return nullptr;
  }
  try {
    return on_descriptor(fd, path, program, std::move(options));
  } catch (const std::system_error& e) {
    error = "cannot write the trace " + path + ": " + e.code().message();
    return nullptr;
  }
}

std::unique_ptr<LineTrace> LineTrace::on_descriptor(int fd, std::string name, std::string_view program,
                                                    Options options) {
  std::unique_ptr<TraceWriter> writer;
  try {
    writer = std::make_unique<TraceWriter>(fd, options.buffer_bytes, options.wait_at_end);
  } catch (const std::system_error&) {
    trace_file_os::close_file(fd);
    throw;
  }
  return std::unique_ptr<LineTrace>(new LineTrace(std::move(writer), std::move(name), program, std::move(options)));
}

LineTrace::LineTrace(std::unique_ptr<TraceWriter> writer, std::string name, std::string_view program,
                     Options options)
    : writer_(std::move(writer)), name_(std::move(name)), options_(std::move(options)) {
  if (!options_.clock_us) options_.clock_us = steady_us;
  zero_us_ = options_.clock_us();
  line_.reserve(kFrameBytes / kRowBytes * kRowChars);
  line_ = "# line trace of " + one_line(program) + ", started " + wall_clock_now() +
          "; seconds since the line was opened, > sent, < received, * the line\n";
  writer_->put(line_);
}

LineTrace::~LineTrace() { finish(); }

int64_t LineTrace::now_us() const { return options_.clock_us() - zero_us_; }

void LineTrace::opened(const std::string& device, const LineSettings& settings, bool counts_line_errors) {
  if (finished_) return;
  int64_t t = 0;
  if (opened_before_) {
    t = now_us();
  } else {
    // The event below gets t = 0 explicitly; asking the clock again could already show some
    // microseconds. A later open keeps the zero point, so times run on across a reopen.
    zero_us_ = options_.clock_us();
  }
  std::string text = (opened_before_ ? "opened again " : "opened ") + one_line(device) + ", " + settings_text(settings);
  if (!counts_line_errors) text += ", the device counts no line errors";
  opened_before_ = true;
  settings_ = settings;
  event(text, t);
}

void LineTrace::settings_changed(const LineSettings& settings) {
  if (finished_ || (settings_ && same_settings(*settings_, settings))) return;
  const bool speed = !settings_ || settings_->baud != settings.baud;
  settings_ = settings;
  event((speed ? "speed changed to " : "set to ") + settings_text(settings));
}

void LineTrace::line_errors(const LineErrors& errors) {
  if (finished_ || !errors.any()) return;
  std::string text = "line errors:";
  auto add = [&text](const char* what, unsigned n) {
    if (n == 0) return;
    // The colon is last only before the first count, which gives for example "line errors: overrun
    // 2, parity 1".
    text += text.back() == ':' ? " " : ", ";
    text += what;
    text += ' ';
    text += std::to_string(n);
  };
  add("overrun", errors.overrun);
  add("parity", errors.parity);
  add("framing", errors.framing);
  add("break", errors.brk);
  event(text);
}

void LineTrace::lost(const std::string& reason) {
  if (finished_) return;
  event("lost: " + one_line(reason));
}

void LineTrace::closed() {
  if (finished_) return;
  event("closed");
}

void LineTrace::received(const uint8_t* data, size_t n) {
  if (!finished_) bytes(received_, data, n);
}

void LineTrace::sent(const uint8_t* data, size_t n) {
  if (!finished_) bytes(sent_, data, n);
}

void LineTrace::bytes(Gathering& g, const uint8_t* data, size_t n) {
  if (n == 0) return;
  // One time serves the whole block. Stale groups of both directions go out before the new bytes
  // are added, or bytes from either side of a long pause would share a line.
  const int64_t t = now_us();
  flush_stale(t);
  for (size_t i = 0; i < n; ++i) byte(g, data[i], t);
}

void LineTrace::byte(Gathering& g, uint8_t b, int64_t t) {
  if (g.kind == Gathering::kFrame) {
    if (b == kStx && !g.after_etx) {
      flush(g);  // torn: a new frame begins
    } else {
      g.append(b, t);
      if (g.after_etx) {
        flush(g, true);
      } else if (g.bytes.size() >= kFrameBytes) {
        flush(g);
      } else if (b == kEtx) {
        g.after_etx = true;
      }
      return;
    }
  }
  // Outside a frame.
  if (b == kStx) {
    flush(g);
    g.kind = Gathering::kFrame;
    g.after_etx = false;
    g.append(b, t);
    return;
  }
  if (b == kAck || b == kNak) {
    flush(g);
    data_line(g.mark, t, &b, 1);
    return;
  }
  if (b == 'R' && g.kind == Gathering::kNoise && !g.bytes.empty() && g.bytes.back() == 'M') {
    g.bytes.pop_back();
    g.last_us = g.before_last_us;
    if (g.bytes.empty()) g.kind = Gathering::kNone;
    flush(g);
    static constexpr uint8_t kRequest[] = {'M', 'R'};
    data_line(g.mark, t, kRequest, sizeof kRequest);
    return;
  }
  g.kind = Gathering::kNoise;
  g.append(b, t);
  if (g.bytes.size() >= kNoiseBytes) flush(g);
}

void LineTrace::flush(Gathering& g, bool whole_frame) {
  if (g.kind != Gathering::kNone && !g.bytes.empty()) {
    std::string_view damage;
    if (g.kind == Gathering::kNoise) {
      damage = kNoise;
    } else if (!whole_frame) {
      damage = kTorn;
    } else if (!checksum_ok(g.bytes)) {
      damage = kBadChecksum;
    }
    data_line(g.mark, g.last_us, g.bytes.data(), g.bytes.size(), damage);
  }
  g.kind = Gathering::kNone;
  g.after_etx = false;
  g.bytes.clear();
}

// Runs only when bytes arrive in either direction, so a stopped group may wait longer than kGapUs
// before it is written. A pause of exactly kGapUs already counts as stale.
void LineTrace::flush_stale(int64_t t) {
  for (Gathering* g : {&sent_, &received_})
    if (g->kind != Gathering::kNone && t - g->last_us >= kGapUs) flush(*g);
}

void LineTrace::flush_all() {
  // The older first, so that the lines keep their order.
  Gathering* first = &sent_;
  Gathering* second = &received_;
  // With equal times the sent group goes first.
  if (second->kind != Gathering::kNone && (first->kind == Gathering::kNone || second->last_us < first->last_us))
    std::swap(first, second);
  flush(*first);
  flush(*second);
}

void LineTrace::begin_line(int64_t t, char mark) { line_ = stamp(t, mark); }

// If the last line was at 5.2 s, a torn frame whose last byte came at 4.9 s is written with 5.2.
int64_t LineTrace::in_order(int64_t t) {
  last_line_us_ = std::max(last_line_us_, t);
  return last_line_us_;
}

// The first row has the time, the direction and the mark; the rows after it
// say where their bytes are in the line ("+16") instead, so that a grep for
// the time and direction finds one row per line.
void LineTrace::data_line(char mark, int64_t at, const uint8_t* data, size_t n, std::string_view damage) {
  const int64_t t = in_order(at);
  begin_line(t, mark);
  uint64_t rows = 0;
  for (size_t row = 0; row < n; row += kRowBytes, ++rows) {
    const size_t end = std::min(n, row + kRowBytes);
    if (row > 0) line_ += row_start(row);
    for (size_t i = row; i < end; ++i) {
      if (i > row) line_ += ' ';
      line_ += kHex[data[i] >> 4];
      line_ += kHex[data[i] & 15];
    }
    // A short last row keeps its text under the text of the rows above.
    if (row > 0) line_.append((row + kRowBytes - end) * 3, ' ');
    line_ += "   ";
    for (size_t i = row; i < end; ++i) line_ += data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.';
    if (row == 0) line_ += damage;
    line_ += '\n';
  }
  put(t, rows);
}

void LineTrace::event(std::string_view text, std::optional<int64_t> at) {
  flush_all();
  const int64_t t = in_order(at ? *at : now_us());
  begin_line(t, '*');
  line_ += text;
  line_ += '\n';
  put(t);
}

// The line in line_ (`rows` rows of the file) to the writer; after lines
// were dropped, a marker of how many goes in front of it, and both or
// neither reach the file. Lost lines are counted as rows of the file, as the
// writer counts those the file refused.
void LineTrace::put(int64_t t, uint64_t rows) {
  if (unmarked_ == 0) {
    if (!writer_->put(line_)) dropped_ += rows, unmarked_ += rows;
    return;
  }
  with_marker_ = line_;
  begin_line(t, '*');
  line_ += lines_lost(unmarked_) + " lost here\n";
  line_ += with_marker_;
  if (writer_->put(line_)) {
    unmarked_ = 0;
  } else {
    dropped_ += rows, unmarked_ += rows;
  }
}

void LineTrace::finish() {
  if (finished_) return;
  // Before finished_ is set and the writer ends, so that unfinished groups still reach the queue
  // ahead of the closing line.
  flush_all();
  finished_ = true;
  // Written after everything queued, with what the file refused of it.
  writer_->finish([t = now_us(), dropped = dropped_](uint64_t refused) {
    const uint64_t lost = dropped + refused;
    return stamp(t, '*') + (lost == 0 ? std::string("trace ended, no trace lines lost")
                                       : "trace ended, " + lines_lost(lost) + " lost; the line lost no byte for it") +
           "\n";
  });
}

// Adds two separate losses: lines the buffer didn't take and lines the writer reports as refused.
uint64_t LineTrace::lost_lines() const { return dropped_ + writer_->refused_lines(); }

std::string LineTrace::summary() const {
  const uint64_t lost = lost_lines();
  if (lost == 0) return {};
  std::string text = "the trace " + name_ + " lost " + std::to_string(lost) + (lost == 1 ? " line" : " lines");
  const std::string failure = writer_->failure();
  text += failure.empty() ? ": the file could not keep up with the line" : ": " + failure;
  return text;
}

TraceOnLines::TraceOnLines(LineService& lines, const std::optional<std::string>& path, std::string_view program,
                           LineTraceOptions options)
    : lines_(lines) {
  if (!path) return;
  // An empty name is an error, while no path at all means that no trace was asked for.
  if (path->empty()) {
    error_ = "the trace needs a file name";
    return;
  }
  trace_ = LineTrace::create(*path, program, error_, std::move(options));
  if (trace_) lines_.set_trace(trace_.get());
}

TraceOnLines::~TraceOnLines() { finish(); }

std::string TraceOnLines::finish() {
  if (!trace_) return {};
  // Another trace may have been set on the service since; that one is left in place. trace_ itself
  // is kept, so a second call returns the summary again.
  if (lines_.trace() == trace_.get()) lines_.set_trace(nullptr);
  trace_->finish();
  return trace_->summary();
}

}  // namespace platform
