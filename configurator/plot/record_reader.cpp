/*
 * Turns the CSV text of a watch into a Record, line by line. Both read functions split their input
 * at '\n' and pass each piece to RecordReader::feed(), which joins rows whose quoted fields span
 * lines, splits them with csv_fields(), and hands the first row to take_heading() and the later
 * ones to take_sample(). The first fault is kept in error_, after which feed() takes nothing more.
 * finish() has to come last, and once: it moves the record out. Whether a line had its line end
 * decides if a fault in it is refused or put down to a record still being written.
 */
#include "configurator/plot/record_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "configurator/plot/parameter_units.h"
#include "configurator/plot/wall_time.h"
#include "configurator/tables.h"
#include "platform/cp437.h"
#include "cli/printable_text.h"
#include "platform/regular_file.h"

namespace configurator::plot {

namespace {

constexpr int kFirstAxis = 1, kLastAxis = 15;
constexpr long kLowestValue = -32768, kHighestValue = 65535;  // signed, or a register read as 0..65535
constexpr const char* kHeading = "seconds,time,axis,<parameter>,...";

// Tells whether a heading's name is kept as it is or converted from code page 437. The lead byte
// gives the length, and each byte after it must have the form 10xxxxxx. A lone 0x81, the code
// page's u with diaeresis, fits no lead pattern, so len is 0 and the answer is false.
bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (len == 2 && b < 0xC2) return false;  // overlong
    i += len;
  }
  return true;
}

// Digits only: no sign, no blank, not empty. Leading zeros count towards max_digits, so "007" with
// a limit of 2 is refused.
std::optional<long> small_number(std::string_view s, size_t max_digits) {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "12.345678": seconds with up to 12 digits and any decimals (past the
// sixth cut off).
std::optional<int64_t> seconds_as_micros(std::string_view s) {
  // "12.5" gives 12 * 1000000 + 5 * 100000 = 12500000. Digits are needed on both sides of a dot,
  // so "12." and ".5" are refused.
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const auto w = small_number(whole, 12);
  if (!w) return std::nullopt;
  int64_t micros = static_cast<int64_t>(*w) * 1000000;
  if (dot != std::string_view::npos) {
    const std::string_view fraction = s.substr(dot + 1);
    if (fraction.empty()) return std::nullopt;
    int64_t scale = 100000;
    for (char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
      micros += (c - '0') * scale;
      // Reaches 0 after the sixth decimal: further digits are still checked but add nothing.
      scale /= 10;
    }
  }
  return micros;
}

std::optional<int32_t> drive_value(std::string_view s) {
  // The sign is taken off first because small_number() knows none; a lone "-" leaves an empty
  // text, which it refuses.
  const bool negative = !s.empty() && s[0] == '-';
  const auto n = small_number(negative ? s.substr(1) : s, 6);
  if (!n) return std::nullopt;
  const long v = negative ? -*n : *n;
  if (v < kLowestValue || v > kHighestValue) return std::nullopt;
  return static_cast<int32_t>(v);
}

// A field shown in a message: safe for the terminal, and not too long.
std::string quoted(std::string_view field) {
  constexpr size_t kShown = 40;
  const std::string_view shown = field.substr(0, kShown);
  return "'" + cli::printable(shown) + (field.size() > kShown ? "...'" : "'");
}

}  // namespace

// Has three outcomes: nullopt asks for another line, fields with `error` set mean a malformed row,
// and fields alone a good one. The row a,"b ""c""", gives three fields: a, then b "c", then an
// empty one.
std::optional<std::vector<std::string>> csv_fields(std::string_view row, std::string& error) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    std::string field;
    if (at < row.size() && row[at] == '"') {
      ++at;
      for (;;) {
        if (at >= row.size()) return std::nullopt;  // goes on on the next line
        if (row[at] == '"') {
          if (at + 1 < row.size() && row[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += row[at++];
      }
      if (at < row.size() && row[at] != ',') {
        error = "text after the closing quote of field " + std::to_string(fields.size() + 1);
        // Returns what was read so far, not nullopt, as nullopt would make feed() wait for more
        // lines.
        return fields;
      }
    } else {
      const size_t end = std::min(row.find(',', at), row.size());
      field.assign(row.substr(at, end - at));
      if (field.find('"') != std::string::npos) {
        error = "a quote inside field " + std::to_string(fields.size() + 1) + ", which is not quoted";
        return fields;
      }
      at = end;
    }
    fields.push_back(std::move(field));
    if (at >= row.size()) return fields;
    // After a comma at the row's end the loop runs once more and adds the empty last field.
    ++at;  // the comma
  }
}

// Keeps the first fault and names the line its row began on, which for a row spanning lines is not
// the last one fed. Returns false so that callers can return its result.
bool RecordReader::fail(std::string why) {
  if (error_.empty()) error_ = name_ + " line " + std::to_string(first_line_) + ": " + why;
  return false;
}

bool RecordReader::feed(std::string_view line, bool ended) {
  if (!error_.empty()) return false;
  ++line_;
  if (line_ == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);  // a byte order mark
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string row;
  if (pending_.empty()) {
    first_line_ = line_;
    if (line.empty()) return true;  // blank lines hold nothing
    row.assign(line);
  } else {
    // Puts back the line end that was taken off inside the quotes and parses the joined row from
    // its start. A blank line gets here too when a quoted field is open, and is then part of that
    // field.
    row = pending_ + "\n" + std::string(line);
    pending_.clear();
  }
  any_ = true;
  std::string why;
  const auto fields = csv_fields(row, why);
  if (!fields) {
    if (ended) {
      pending_ = std::move(row);
      return true;
    }
    cut_short_ = true;  // the record ends inside a quoted field
    return true;
  }
  // Has to be noted before the call below, since take_heading() sets record_.
  const bool heading = !record_;
  const bool good = why.empty() ? (heading ? take_heading(*fields) : take_sample(*fields)) : fail(why);
  // Only sample rows are forgiven; without a heading the columns would be unknown. error_ was
  // empty on entry, so clearing it drops nothing but this row's fault.
  if (!good && !ended && !heading) {
    // A line cut short as it was being written: left out, not a fault.
    error_.clear();
    cut_short_ = true;
    return true;
  }
  return good;
}

bool RecordReader::take_heading(const std::vector<std::string>& f) {
  if (f.size() < 4 || f[0] != "seconds" || f[1] != "time" || f[2] != "axis")
    return fail(std::string("not a record of 4700U --watch: its first line is not ") + kHeading);
  // Built aside and moved into record_ only when all columns are good, so a set record_ means that
  // the heading was accepted.
  Record r;
  for (size_t i = 3; i < f.size(); ++i) {
    const std::string& h = f[i];
    const size_t blank = h.find(' ');
    // "68 Instant speed" gives 68 and the name after the blank; a bare "68" has no blank, so the
    // whole field is the number and the name stays empty.
    const auto number = small_number(std::string_view(h).substr(0, blank), 3);
    if (!number || *number >= kParamCount)
      return fail("column " + std::to_string(i + 1) + " is headed " + quoted(h) +
                  ", not by a parameter's number (0.." + std::to_string(kParamCount - 1) + ") and its name");
    TraceColumn c;
    c.number = static_cast<int>(*number);
    if (blank != std::string::npos) {
      const std::string name = h.substr(blank + 1);
      // The page's names are code page 437; a record may keep their bytes.
      c.name = is_utf8(name) ? name : platform::cp437::to_utf8(name);
    }
    c.unit = unit_of(c.number, c.name);
    r.columns.push_back(std::move(c));
  }
  r.series = SampleSeries(r.columns.size());
  record_ = std::move(r);
  return true;
}

bool RecordReader::take_sample(const std::vector<std::string>& f) {
  Record& r = *record_;
  const size_t want = r.columns.size() + 3;
  if (f.size() != want)
    return fail(std::to_string(f.size()) + " fields where the first line heads " + std::to_string(want));
  const auto micros = seconds_as_micros(f[0]);
  if (!micros) return fail("seconds " + quoted(f[0]) + " is not a number of seconds (12.345678)");
  // Equal times pass. last_micros_ starts at -1, so a first sample at 0 does too.
  if (*micros < last_micros_) return fail("seconds " + quoted(f[0]) + " is earlier than the line before");
  const auto wall = parse_wall_time(f[1]);
  if (!wall) return fail("time " + quoted(f[1]) + " is not a time such as 2027-01-04T20:31:05.123456+00:00");
  const auto axis = small_number(f[2], 2);
  if (!axis || *axis < kFirstAxis || *axis > kLastAxis) return fail("axis " + quoted(f[2]) + " is not 1..15");
  // The first sample sets the axis and UTC offset for the record; later ones must have the same
  // axis, but their offset is not compared.
  if (r.series.empty()) {
    r.axis = static_cast<int>(*axis);
    r.utc_offset_minutes = wall->offset_minutes;
  } else if (*axis != r.axis) {
    return fail("axis " + f[2] + " in a record of axis " + std::to_string(r.axis));
  }
  // Filled completely before it is added, so a fault in the last field leaves no half sample in
  // the series.
  jobs::WatchSample s;
  s.micros = *micros;
  s.wall_micros = wall->micros;
  s.axis = r.axis;
  for (size_t i = 0; i < r.columns.size(); ++i) {
    const std::string& v = f[i + 3];
    if (v.empty()) {
      s.values.emplace_back();  // a gap
      continue;
    }
    const auto value = drive_value(v);
    if (!value)
      return fail("value " + quoted(v) + " of parameter " + std::to_string(r.columns[i].number) +
                  " is not a number of the drive's (-32768..65535)");
    s.values.emplace_back(*value);
  }
  if (r.series.size() >= kMaxSamples)
    return fail("more than " + std::to_string(kMaxSamples) + " samples, more than a plot holds");
  r.series.add(s);
  last_micros_ = *micros;
  return true;
}

RecordReading RecordReader::finish() {
  RecordReading result;
  if (!error_.empty()) {
    result.error = error_;
    return result;
  }
  // Here the last line did have its line end, so the open quote is a fault and not a line cut
  // short.
  if (!pending_.empty()) {
    fail("a quoted field is not closed");
    result.error = error_;
    return result;
  }
  if (!record_) {
    // any_ tells an input with nothing but blank lines, or none at all, from one whose heading
    // broke off inside a quoted field.
    result.error = name_ + (any_ ? " holds no complete first line" : " is empty");
    return result;
  }
  if (record_->series.empty()) {
    result.error = name_ + " holds no sample yet";
    return result;
  }
  record_->cut_short = cut_short_;
  result.record = std::move(record_);
  return result;
}

// "a\nb" feeds a as ended and b as not; a text that ends in '\n' adds no empty line after it.
RecordReading read_record(std::string_view text, const std::string& name) {
  RecordReader reader(name);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const bool ended = end != std::string_view::npos;
    if (!reader.feed(text.substr(at, (ended ? end : text.size()) - at), ended)) break;
    at = ended ? end + 1 : text.size();
  }
  return reader.finish();
}

RecordReading read_record_file(const std::string& path) {
  const std::string name = cli::printable(path);
  platform::OpenedFile opened = platform::open_regular_file(path);
  if (!opened.stream) return RecordReading{std::nullopt, "cannot read " + name + ": " + opened.why_not};
  RecordReader reader(name);
  std::string line;
  char buf[65536];
  bool going = true;
  for (size_t n; going && (n = std::fread(buf, 1, sizeof buf, opened.stream.get())) > 0;) {
    for (size_t at = 0; going && at < n;) {
      const char* nl = static_cast<const char*>(std::memchr(buf + at, '\n', n - at));
      const size_t end = nl ? static_cast<size_t>(nl - buf) : n;
      line.append(buf + at, end - at);
      // The piece stays in `line` and the next buffer's start is appended to it, so lines may be
      // longer than the buffer or lie across two.
      if (!nl) break;
      going = reader.feed(line, true);
      line.clear();
      at = end + 1;
    }
  }
  // Asked before the last piece is fed, so that a failed read is not taken for a record that
  // simply ends there.
  if (std::ferror(opened.stream.get()))
    return RecordReading{std::nullopt, "cannot read " + name + ": " + std::strerror(errno)};
  if (going && !line.empty()) reader.feed(line, false);
  return reader.finish();
}

}  // namespace configurator::plot
