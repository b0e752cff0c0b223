// Where a watch's record and events go, and when. The record goes to its
// file (-o, always CSV) or to standard output (CSV, or JSON lines with
// --json), the events to standard output at once. The record's lines are
// held back and handed on together at least once a second (and at the end,
// however the watch ends), whole, so that a line is never cut and a fast
// watch does not pay a write for each pass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "configurator/jobs/job_options.h"
#include "configurator/jobs/record_file.h"
#include "configurator/jobs/watch_events.h"
#include "configurator/jobs/watch_sample.h"
#include "configurator/tables.h"

namespace configurator::jobs {

class WatchOutput {
 public:
  static constexpr int64_t kHoldUs = 1'000'000;  // the longest a line is held back
  static constexpr int64_t kSyncUs = 5'000'000;  // the file on the disk at least this often

  WatchOutput(const JobOptions& options, const ParamTable& names, const Messages& messages, std::ostream& out);

  // The record's file made, when there is one: before anything is sent.
  bool open_file();
  // The header, where the record goes to standard output.
  bool start();
  // One pass: its line of the record, its events; `offset_s` the local
  // time's offset from UTC at its time.
  bool take(const WatchSample& sample, int offset_s);
  // What is held back handed on, and the file closed.
  bool finish();

  // Why the last call failed: a file error.
  const std::string& error() const { return error_; }
  // The record's file, if it has one.
  const RecordFile* file() const { return file_.get(); }

 private:
  bool hand_on();
  bool put_out(const std::string& text);
  bool fail(const std::string& why);

  const JobOptions& o_;
  std::ostream& out_;
  std::string header_;
  std::unique_ptr<RecordFile> file_;
  EventReader events_;
  std::string held_;           // whole lines of the record
  bool held_value_ = false;    // a value among them: the record is worth keeping
  bool header_given_ = false;  // to the file
  int64_t handed_on_us_ = 0, synced_us_ = 0;
  std::string error_;
};

}  // namespace configurator::jobs
