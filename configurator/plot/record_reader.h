// Reads the record a watch writes (configurator/jobs/watch_sample.h): CSV
// with RFC 4180 quoting, the heading "seconds,time,axis,<column>,...", one
// line a sample. A faulty record is refused with the line and the field that
// are wrong, never half read; a last line cut short without its line end (a
// record still being written) is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configurator/plot/sample_series.h"

namespace configurator::plot {

struct Record {
  std::vector<TraceColumn> columns;
  int axis = 1;
  int utc_offset_minutes = 0;  // of the first sample's time, as written
  SampleSeries series;
  bool cut_short = false;  // a last line without its line end was left out
};

struct RecordReading {
  std::optional<Record> record;
  std::string error;  // why not: "NAME line 3: ..."
};

// Lines fed one at a time, for a file read as it comes.
class RecordReader {
 public:
  // `name`: the record's name in messages.
  explicit RecordReader(std::string name) : name_(std::move(name)) {}
  // One line without its line end ("\n", or "\r\n"); `ended`: a line end
  // followed it. False once the record is found faulty.
  bool feed(std::string_view line, bool ended);
  // The record, or why not (the input was faulty, empty, or has no sample).
  RecordReading finish();

  // More samples than a plot holds in memory.
  static constexpr size_t kMaxSamples = 20000000;

 private:
  bool fail(std::string why);
  bool take_heading(const std::vector<std::string>& fields);
  bool take_sample(const std::vector<std::string>& fields);

  std::string name_;
  std::optional<Record> record_;
  std::string error_;
  size_t line_ = 0;        // of the line last fed
  size_t first_line_ = 0;  // where the row under way began
  std::string pending_;    // a row whose quoted field goes on to the next line
  bool cut_short_ = false;
  bool any_ = false;
  int64_t last_micros_ = -1;
};

// The whole text of a record.
RecordReading read_record(std::string_view text, const std::string& name);
// A record file: a regular file, found as the programs find files.
RecordReading read_record_file(const std::string& path);

// The fields of one CSV row; nullopt when a quoted field is still open at the
// end. `error` says what else is wrong (a quote inside an unquoted field,
// text after a closing quote).
std::optional<std::vector<std::string>> csv_fields(std::string_view row, std::string& error);

}  // namespace configurator::plot
