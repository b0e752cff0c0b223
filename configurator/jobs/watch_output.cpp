/*
 * Gathers the record's lines in held_ and passes them on through hand_on() to the file or to out_,
 * while events go to out_ at once. open_file() comes before start(), which looks at file_ to tell
 * whether the header goes to standard output; then take() for each sample, and finish().
 */
#include "configurator/jobs/watch_output.h"

#include <algorithm>

#include "configurator/jobs/watch_record.h"
#include "configurator/jobs/watcher.h"

namespace configurator::jobs {

// `options` and `out` are kept by reference and must outlive this object.
WatchOutput::WatchOutput(const JobOptions& options, const ParamTable& names, const Messages& messages,
                         std::ostream& out)
    : o_(options),
      out_(out),
      header_(csv_header(names, options.watch_params)),
      events_(options.watch_params, register_texts(messages), Watcher::kSilentAsks) {}

bool WatchOutput::fail(const std::string& why) {
  error_ = why;
  return false;
}

bool WatchOutput::open_file() {
  if (!o_.record || o_.output.empty()) return true;
  file_ = std::make_unique<RecordFile>();
  if (file_->open(o_.output)) return true;
  return fail(o_.output + ": cannot write the file here: " + file_->error());
}

bool WatchOutput::put_out(const std::string& text) {
  // Flushed so that a failed write shows in the stream's state now.
  out_ << text << std::flush;
  return out_ ? true : fail("standard output: cannot write it");
}

bool WatchOutput::start() { return !o_.record || file_ || o_.json || put_out(header_); }

bool WatchOutput::take(const WatchSample& s, int offset_s) {
  if (o_.record) {
    held_ += file_ || !o_.json ? csv_line(s, offset_s) : json_line(s, o_.watch_params, offset_s);
    held_value_ = held_value_ || std::any_of(s.values.begin(), s.values.end(), [](const auto& v) { return v.has_value(); });
    // Measured in sample times: with samples at 0.4 s and 1.0 s, both lines go out at the second
    // one.
    if (s.micros - handed_on_us_ >= kHoldUs) {
      handed_on_us_ = s.micros;
      if (!hand_on()) return false;
    }
    if (file_ && s.micros - synced_us_ >= kSyncUs) {
      synced_us_ = s.micros;
      if (!file_->sync()) return fail(file_->name() + ": cannot write the record: " + file_->error());
    }
  }
  if (o_.events)
    for (const WatchEvent& e : events_.read(s))
      if (!put_out(o_.json ? event_json(e, offset_s) : event_line(e, offset_s))) return false;
  return true;
}

bool WatchOutput::hand_on() {
  if (held_.empty()) return true;
  std::string text;
  // held_ is emptied before the write, so no line is handed on twice.
  text.swap(held_);
  if (!file_) return put_out(text);
  if (!header_given_) text.insert(0, header_);
  header_given_ = true;
  // Appended before keep(), so the file that takes the old one's place already has the header and
  // these lines. Later calls of keep() return at once.
  if (!file_->append(text) || (held_value_ && !file_->keep()))
    return fail(file_->name() + ": cannot write the record: " + file_->error());
  return true;
}

bool WatchOutput::finish() {
  bool ok = error_.empty() && hand_on();
  // `ok` is tested last: the file is closed after an earlier failure too, and the first error
  // stays.
  if (file_ && !file_->close() && ok) ok = fail(file_->name() + ": cannot write the record: " + file_->error());
  return ok;
}

}  // namespace configurator::jobs
