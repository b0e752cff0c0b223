/*
 * Carries out one command against drives on a serial line: parameters read into files, written
 * back or compared, axes looked for, a watch recorded. run_jobs parses the arguments; run_job
 * answers help and version itself, hands several lines to run_on_lines and otherwise builds a Job
 * for a single run. A job opens the port, talks through ParamExchange or Watcher, and collects
 * texts, statuses and JSON by way of say, fail and mark. finish then resets the port and reports,
 * also after a stop by a signal or by another line's failure.
 */
#include "configurator/jobs/jobs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

#include "cli/bare_job_report.h"
#include "cli/count_words.h"
#include "cli/printable_text.h"
#include "configurator/config_file.h"
#include "configurator/dos_text_file.h"
#include "configurator/jobs/line_jobs.h"
#include "configurator/jobs/param_exchange.h"
#include "configurator/jobs/parameter_set.h"
#include "configurator/jobs/watch_output.h"
#include "configurator/jobs/watch_record.h"
#include "configurator/jobs/watcher.h"
#include "configurator/serial/ibmcom.h"
#include "configurator/tables.h"
#include "platform/line_tasks.h"
#include "platform/safe_file_writer.h"
#include "platform/termination.h"

#ifndef KEP_VERSION
#define KEP_VERSION "unknown"
#endif

namespace configurator::jobs {

namespace {

using nlohmann::json;

constexpr int kFirmwareVersion = 73;  // what the scan shows of each axis
constexpr int kAxisAddress = 71;      // read after the store order: the drive is still there
constexpr int kScanAsks = 3;
constexpr int kLastAxis = 15;

const char* job_name(JobKind job) {
  switch (job) {
    case JobKind::kBackup: return "backup";
    case JobKind::kRestore: return "restore";
    case JobKind::kDiff: return "diff";
    case JobKind::kScan: return "scan";
    case JobKind::kWatch: return "watch";
    default: return "";
  }
}

std::string passes_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " pass" : " passes"); }

// The cast by way of uint16_t keeps a negative word at four digits: -1 gives 0xFFFF, not eight
// digits. Six characters and the closing zero fit the buffer of 8.
std::string hex4(int16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(static_cast<uint16_t>(v)));
  return text;
}

class Job {
 public:
  // Options and environment are kept by reference, so both must outlive the job.
  Job(const JobOptions& options, JobEnvironment& env)
      : o_(options), env_(env), com_(env.open_serial), started_us_(env.fine_clock.now_us()) {
    names_.start_up();
    report_["job"] = job_name(o_.job);
  }

  // Both stops are told like any other failure and then reach finish, so the port is reset and the
  // report written. The progress line goes first, or the message would be appended to it.
  int run() {
    try {
      switch (o_.job) {
        case JobKind::kBackup: backup(); break;
        case JobKind::kRestore: restore(); break;
        case JobKind::kDiff: diff(); break;
        case JobKind::kScan: scan(); break;
        case JobKind::kWatch: watch(); break;
        default: break;
      }
    } catch (const platform::TerminationRequested& t) {
      end_progress();
      signal_ = t.signal;
      // SIGTERM, 15, gives 128 + 15 = 143, unless an earlier failure already set the status;
      // signal_ names the signal in either case.
      fail(kSignalBase + t.signal, "stopped by " + cli::signal_name(t.signal) + so_far_);
    } catch (const platform::LineTaskStopped& stop) {
      // Another line failed: this one ends as a signal would end it, with that line's status.
      end_progress();
      if (env_.outcome) env_.outcome->stopped = true;
      fail(stop.status, "stopped by --stop-on-error" + so_far_);
    }
    finish();
    return status_;
  }

 private:
  // The name as the file holds it, without the blanks that fill it out.
  std::string name_of(int p) const {
    // For a name of nothing but blanks find_last_not_of gives npos, and npos + 1 is 0, so the
    // whole text is erased and the name is empty.
    std::string n(names_.param_name[p], kNameSize - 1);
    n.erase(n.find_last_not_of(' ') + 1);
    return n;
  }

  // The one way a failure is told: on the error stream, in the status, as the axis's last line and
  // in the report. The report keeps the first message, while note keeps the latest.
  void fail(int status, const std::string& message) {
    env_.err << "4700U: " << cli::printable(message) << "\n";  // names from outside, made safe
    mark(status);
    note(message);
    if (!report_.contains("error")) report_["error"] = message;
  }
  // The job's status, and the axis's under way: the first failure stands.
  void mark(int status) {
    // Without an axis under way the second target is before_axes_. Differing values give way to a
    // later real failure: kValuesDiffer becomes kLineLost, but kNoAnswer stays kNoAnswer.
    for (int* s : {&status_, &(axis_ ? *axis_ : before_axes_).exit_status})
      if (*s == kDone || *s == kValuesDiffer) *s = status;
  }

  // What makes a drive seem silent, most often; `axis` 0 for the jobs that
  // ask every axis.
  void hint_no_answer(int axis) {
    // Goes to the error stream alone, not through fail, so neither the report nor the axis's last
    // line is replaced by the hint.
    std::string hint = "4700U: check the speed (--baud, " + std::to_string(baud_rate(o_.baud_code)) + " here), ";
    if (axis != 0) hint += "the axis (--axis, " + std::to_string(axis) + " here), ";
    env_.err << hint << "and whether the drive is still in its flash monitor (then TARN --monitor-version "
                        "--boot starts its program)\n";
  }

  // With --json the text stays off standard output, which carries the object instead, but it is
  // still noted for the summary of several lines.
  void say(const std::string& line) {
    if (!o_.json) env_.out << cli::printable(line) << "\n";
    note(line);
  }

  // Each axis's last line and status, for a job over several lines.
  void begin_axis(int axis, int64_t since_us) {
    // The axis before is closed here, so a loop over axes needs no end_axis of its own; finish
    // closes the last one. Without an outcome axis_ stays empty, and notes and statuses go to
    // before_axes_.
    end_axis();
    if (!env_.outcome) return;
    axis_ = AxisOutcome{axis, "", kDone, 0};
    axis_started_us_ = since_us;
  }
  void end_axis() {
    if (!axis_) return;
    axis_->seconds = platform::seconds_between(axis_started_us_, env_.fine_clock.now_us());
    env_.outcome->axes.push_back(std::move(*axis_));
    axis_.reset();
  }
  // Overwrites what was there: the summary shows the last line said for an axis.
  void note(const std::string& line) { (axis_ ? *axis_ : before_axes_).result = line; }

  void progress(int axis, const char* what, size_t done, size_t total) {
    // For a line of several the text is handed to the outcome and never drawn here.
    // progress_shown_ then stays false, and end_progress has nothing to wipe.
    if (o_.quiet || (!env_.err_is_terminal && !env_.outcome)) return;
    char text[80];
    std::snprintf(text, sizeof text, "axis %d: %s %zu/%zu", axis, what, done, total);
    if (env_.outcome) {
      if (env_.outcome->progress) env_.outcome->progress(text);
      return;
    }
    env_.err << "\r" << text << std::flush;
    progress_shown_ = true;
  }
  void end_progress() {
    if (!progress_shown_) return;
    // The row is covered with blanks between two carriage returns, so the next message starts at
    // the left of an empty row.
    env_.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
    progress_shown_ = false;
  }
  // The function keeps `this` and the bare pointer `what`: it must not outlive the job, and `what`
  // has to be a text that lasts, such as a literal.
  ParamExchange::Progress progress_for(int axis, const char* what) {
    return [this, axis, what](size_t done, size_t total) { progress(axis, what, done, total); };
  }

  // To be called before any use of exchange_, which exists only once this has returned true. On
  // failure the message and status are already set, so callers just return.
  bool open_port() {
    if (!o_.device_path.empty()) com_.set_device_path(o_.port, o_.device_path);
    // Entered before the port is tried, so that a report of a failed opening still says which
    // device and speed were meant.
    report_["device"] = com_.device_path(o_.port);
    report_["baud"] = baud_rate(o_.baud_code);
    if (com_.init_port(o_.port, o_.baud_code, 'n', 8, 1) != 1 || com_.init_handl(o_.port) == 0) {
      fail(kPortError, com_.last_error().empty() ? com_.device_path(o_.port) + ": cannot set the line"
                                                 : com_.last_error());
      return false;
    }
    com_.init_buffer_out(o_.port);
    exchange_.emplace(JobLine{com_, o_.port, baud_rate(o_.baud_code), env_.clock, env_.waiter});
    return true;
  }

  // A failed exchange, told for `axis`; false when there was none.
  bool failed(Failure f, int axis, json& entry) {
    // Also leaves the message in `entry` under "error". Callers with no axis entry to report pass
    // one they throw away; the call is then made for the message and the status.
    if (f == Failure::kNone) return false;
    std::string message;
    int status = kNoAnswer;
    bool silent = false;  // no answer at all, or none that counted
    if (f == Failure::kLineLost) {
      status = kLineLost;
      message = com_.lost_reason(o_.port);
      if (message.empty()) message = com_.device_path(o_.port) + ": the line was lost";
      message += so_far_;
    } else if (const std::vector<int16_t>& said = exchange_->failed_values(); said.size() > 1) {
      // Two or more differing answers show that the drive does talk, so `silent` stays false and
      // no hint about speed or axis follows. The words are listed as hex, as in ": 0x0010,
      // 0x0012".
      message = "axis " + std::to_string(axis) + ": no two answers for parameter " +
                std::to_string(exchange_->failed_param()) + " agree after asking " +
                std::to_string(ParamExchange::kExtraAsks) + " times more:";
      for (size_t i = 0; i < said.size(); ++i) message += (i ? ", " : " ") + hex4(said[i]);
    } else if (exchange_->failed_param() >= 0) {
      message = "axis " + std::to_string(axis) + ": no valid answer for parameter " +
                std::to_string(exchange_->failed_param()) + " after asking " +
                std::to_string(ParamExchange::kExtraAsks) + " times more";
      silent = true;
    } else {
      message = "axis " + std::to_string(axis) + ": no answer";
      silent = true;
    }
    // The progress line has to be gone before fail writes to the same stream.
    end_progress();
    entry["error"] = message;
    fail(status, message);
    if (silent) hint_no_answer(axis);
    return true;
  }

  // The map is ordered by parameter number, and so is the list in the report.
  json parameter_list(const std::map<int, int16_t>& values) const {
    json list = json::array();
    for (const auto& [p, v] : values) list.push_back({{"param", p}, {"name", name_of(p)}, {"value", v}});
    return list;
  }

  // ---- the jobs ----

  void backup() {
    // A copy, because with all_axes the list is replaced by the axes that answer.
    std::vector<int> axes = o_.axes;
    std::map<int, std::unique_ptr<platform::SafeFileWriter>> files;
    // Opens the writer of one axis's file and keeps it in `files` until the values are there. The
    // loop below looks it up by axis, so every axis in `axes` needs a successful prepare first.
    auto prepare = [&](int axis) {
      auto w = std::make_unique<platform::SafeFileWriter>();
      const std::string name = file_for_axis(o_.file, axis);
      if (!w->open(name)) {
        fail(kFileError, name + ": cannot write the file here: " + w->error());
        return false;
      }
      files[axis] = std::move(w);
      return true;
    };
    // Nothing is sent before every file can be made.
    if (!o_.all_axes)
      for (int axis : axes)
        if (!prepare(axis)) return;
    if (!open_port()) return;
    if (o_.all_axes) {
      // Here the files depend on who answers, so the port comes first and the files are made
      // before the first parameter is read. The status tells a lost line, already reported, from a
      // scan that found nobody.
      axes = answering_axes(nullptr);
      if (status_ != kDone) return;
      if (axes.empty()) {
        fail(kNoAnswer, "no axis answered");
        hint_no_answer(0);
        return;
      }
      for (int axis : axes)
        if (!prepare(axis)) return;
    }
    // The parameters asked for are numbers 0 to kBulkCount - 1, the same list for each axis.
    std::vector<int> params(kBulkCount);
    std::iota(params.begin(), params.end(), 0);
    json entries = json::array();
    for (int axis : axes) {
      begin_axis(axis, env_.fine_clock.now_us());
      json entry = {{"axis", axis}, {"file", files[axis]->name()}};
      std::map<int, int16_t> values;
      const Failure f = exchange_->read(axis, params, values, progress_for(axis, "read"));
      end_progress();
      if (failed(f, axis, entry)) {
        // One axis's failure gives up its own file only and the next axis is still read; the first
        // failure stays the exit status. A lost line ends the loop, since no further axis could be
        // reached.
        files[axis]->abandon();
        entries.push_back(entry);
        if (f == Failure::kLineLost) break;
        continue;
      }
      // A new table for each axis, so that no value of the axis before can get into this file.
      // Entries that were not read stay as start_up leaves them.
      ParamTable table;
      table.start_up();
      for (const auto& [p, v] : values) table.param_value[p] = v;
      files[axis]->write(dos_lines(config_text(table, o_.title.c_str())));
      // A file counts as written only when commit succeeds. Otherwise the entry carries an error
      // and no "parameters", and the loop goes on with the next axis.
      if (!files[axis]->commit()) {
        entry["error"] = files[axis]->name() + ": cannot write the file: " + files[axis]->error();
        fail(kFileError, entry["error"]);
      } else {
        say("axis " + std::to_string(axis) + ": " + cli::counted(values.size(), "parameter") + " read, " +
            files[axis]->name() + " written");
        entry["parameters"] = parameter_list(values);
      }
      entries.push_back(entry);
    }
    report_["axes"] = entries;
  }

  // Empty when the file could not be read; fail has then told why, and the caller only has to
  // return.
  std::optional<ParameterSet> read_file() {
    ReadSet read = read_parameter_set(o_.file);
    if (!read.set) {
      fail(kFileError, read.error);
      return std::nullopt;
    }
    report_["file"] = o_.file;
    return std::move(read.set);
  }

  // The file's values that a drive takes: those it does not measure itself.
  static std::vector<std::pair<int, int16_t>> settable(const ParameterSet& set, json& skipped) {
    // Keeps the order of the file. The numbers left out go into `skipped`, which the report shows,
    // so a shorter count than the file's can be explained.
    std::vector<std::pair<int, int16_t>> values;
    for (const auto& pv : set.values) {
      if (is_measured(pv.first))
        skipped.push_back(pv.first);
      else
        values.push_back(pv);
    }
    return values;
  }

  // Call it only after an exchange that succeeded: drive.at throws for a wanted parameter that has
  // no value. An empty list means equal; each difference is also said as a line of its own.
  json differences(const std::vector<std::pair<int, int16_t>>& wanted, const std::map<int, int16_t>& drive) {
    json list = json::array();
    for (const auto& [p, v] : wanted) {
      const int16_t got = drive.at(p);
      if (got == v) continue;
      list.push_back({{"param", p}, {"name", name_of(p)}, {"file", v}, {"drive", got}});
      char line[128];
      std::snprintf(line, sizeof line, "%3d  %-28s  file %6d  drive %6d", p, name_of(p).c_str(), v, got);
      say(line);
    }
    return list;
  }

  void restore() {
    const std::optional<ParameterSet> set = read_file();
    if (!set) return;
    const int axis = o_.axes.front();
    // The drive takes its address from parameter 71: a file of another axis
    // would move it there.
    for (const auto& [p, v] : set->values) {
      // With --axis 5, a file holding 3 for parameter 71 is refused here, before the port is
      // opened, so nothing has been sent. A file without parameter 71, or with 5 there, passes.
      if (p == kAxisAddress && v != axis) {
        fail(kFileError, o_.file + ": parameter 71 (axis address) is " + std::to_string(v) +
                             ", restoring it to axis " + std::to_string(axis) +
                             " would give the drive another address; change that line or choose --axis " +
                             std::to_string(v));
        return;
      }
    }
    if (!open_port()) return;
    // With a single axis, the time for reading the file and opening the port counts as the axis's
    // own.
    begin_axis(axis, started_us_);
    json entry = {{"axis", axis}, {"skipped", json::array()}};
    const auto wanted = settable(*set, entry["skipped"]);
    std::map<int, int16_t> read_back;
    // Written and read back: a job that ends early leaves the drive with
    // these of the file's values and its own for the rest.
    size_t written = 0;
    const std::string to_axis = "written to axis " + std::to_string(axis);
    // Set before the first order, so that a stop ahead of any progress call still says that none
    // were written.
    so_far_ = cli::done_so_far(0, wanted.size(), "parameter", to_axis);
    Failure f = Failure::kNone;
    try {
      f = exchange_->write(axis, wanted, read_back, [&](size_t done, size_t total) {
        // The count never falls, even if a later progress call reports a smaller `done`.
        written = std::max(written, done);
        so_far_ = cli::done_so_far(written, total, "parameter", to_axis);
        progress(axis, "written", done, total);
      });
    } catch (...) {
      // Stopped (a signal, another line's failure): how far it got goes in the report.
      entry["written"] = written;
      // The handlers in run know nothing of `entry`, so it must be in the report before the
      // exception goes on.
      report_["axes"] = json::array({entry});
      throw;
    }
    end_progress();
    entry["written"] = written;
    // so_far_ must still be filled here, because failed adds it to the message of a lost line. It
    // is cleared only after success, or a stop during the store would speak of a write broken off.
    if (!failed(f, axis, entry)) {
      so_far_.clear();
      entry["written"] = wanted.size();
      entry["differences"] = differences(wanted, read_back);
      // This decides about the store: a single value read back otherwise means that no store order
      // is sent, even with o_.store set.
      const bool equal = entry["differences"].empty();
      entry["stored"] = false;
      if (!equal) {
        fail(kValuesDiffer, "axis " + std::to_string(axis) + ": " +
                                cli::counted(entry["differences"].size(), "parameter") + " read back otherwise" +
                                (o_.store ? ", nothing stored" : ""));
      } else {
        say("axis " + std::to_string(axis) + ": " + cli::counted(wanted.size(), "parameter") +
            " written and read back equal");
        if (o_.store) store(axis, entry);
      }
    }
    report_["axes"] = json::array({entry});
  }

  void store(int axis, json& entry) {
    // The drive does not answer the store order: that it answers the read
    // behind it is all there is to see.
    Failure f = exchange_->send_short(axis, 'S', 'T');
    std::map<int, int16_t> after;
    const int check[] = {kAxisAddress};
    // If this read fails, "stored" stays false although the order itself may have gone out.
    if (f == Failure::kNone) f = exchange_->read(axis, check, after);
    if (failed(f, axis, entry)) return;
    entry["stored"] = true;
    say("axis " + std::to_string(axis) + ": store order sent (the drive does not answer it)");
  }

  void diff() {
    const std::optional<ParameterSet> set = read_file();
    if (!set || !open_port()) return;
    const int axis = o_.axes.front();
    begin_axis(axis, started_us_);
    json entry = {{"axis", axis}, {"skipped", json::array()}};
    const auto wanted = settable(*set, entry["skipped"]);
    std::vector<int> params;
    for (const auto& pv : wanted) params.push_back(pv.first);
    std::map<int, int16_t> drive;
    const Failure f = exchange_->read(axis, params, drive, progress_for(axis, "read"));
    end_progress();
    if (!failed(f, axis, entry)) {
      // Counts the parameters asked for, without the measured ones listed under "skipped".
      entry["compared"] = params.size();
      entry["differences"] = differences(wanted, drive);
      const size_t differ = entry["differences"].size();
      if (differ == 0)
        say("no difference on axis " + std::to_string(axis));
      else
        say(std::to_string(differ) + (differ == 1 ? " parameter differs" : " parameters differ") + " on axis " +
            std::to_string(axis));
      // mark and not fail: a difference is a result here, so the exit status tells of it while the
      // report's "error" stays null. restore uses fail for the same status, since there it means
      // the write did not hold.
      if (differ != 0) mark(kValuesDiffer);
    }
    report_["axes"] = json::array({entry});
  }

  // Axes 1..15 that answer, one at a time (drives sharing a line must not
  // answer at once); each found one's firmware version into `found`.
  std::vector<int> answering_axes(json* found) {
    // After a lost line the axes found so far are still returned, so callers must look at status_
    // before they trust the list as complete. `found` may be null when only the numbers matter.
    std::vector<int> axes;
    for (int axis = 1; axis <= kLastAxis; ++axis) {
      progress(axis, "scan", static_cast<size_t>(axis), kLastAxis);
      const std::optional<int16_t> version = exchange_->probe(axis, kFirmwareVersion, kScanAsks);
      // Asked before `version` is looked at, because a missing version alone would pass for an
      // axis that is not there.
      if (com_.line_lost(o_.port)) {
        json entry;
        failed(Failure::kLineLost, axis, entry);
        break;
      }
      if (!version) continue;
      axes.push_back(axis);
      // As the text shows it: a version is a word of hex digits, not a number.
      if (found) found->push_back({{"axis", axis}, {"firmware_version", hex4(*version)}});
    }
    end_progress();
    return axes;
  }

  void scan() {
    if (!open_port()) return;
    json found = json::array();
    const std::vector<int> axes = answering_axes(&found);
    // Stored ahead of the status check, so that axes found before a lost line still appear in the
    // report.
    report_["axes"] = found;
    if (status_ != kDone) return;
    for (const json& a : found) {
      // The scan asks every axis in one go: each found one's time is the scan's.
      begin_axis(a["axis"].get<int>(), started_us_);
      say("axis " + std::to_string(a["axis"].get<int>()) + ": firmware version " +
          a["firmware_version"].get<std::string>());
    }
    if (axes.empty()) {
      fail(kNoAnswer, "no axis answered");
      hint_no_answer(0);
    }
  }

  // ---- the watch ----

  void watch() {
    // The order matters: record file, port, start of the output, then the watcher. end_watch reads
    // the watcher's counts, so it may be called only once watcher_ is set.
    WatchOutput output(o_, names_, messages_, env_.out);
    // Nothing is sent before the record's file can be made.
    if (!output.open_file()) return fail(kFileError, output.error());
    if (output.file()) report_["file"] = output.file()->name();
    if (!open_port()) return;
    json columns = json::array();
    for (int p : o_.watch_params)
      columns.push_back({{"param", p}, {"name", name_of(p)}, {"column", record_column(names_, p)}});
    report_["axes"] = o_.axes;
    report_["parameters"] = columns;
    if (!output.start()) return fail(kFileError, output.error());

    WallClock& wall = env_.wall_clock ? *env_.wall_clock : system_wall_;
    // It shares com_ with the exchange_ that open_port made. From here on finish reports the
    // watcher's counts in place of the exchange's.
    watcher_.emplace(JobLine{com_, o_.port, baud_rate(o_.baud_code), env_.clock, env_.waiter}, env_.fine_clock, wall);
    auto take = [&](const WatchSample& s) {
      // A sample that the output refuses returns false, which run reports as kStopped; the reason
      // is then in output.error(). so_far_ moves on only after a sample was taken.
      if (!output.take(s, wall.utc_offset_s(s.wall_micros))) return false;
      so_far_ = " after " + passes_text(watcher_->stats().passes);
      return true;
    };
    // The interval is given in milliseconds and planned in microseconds: 250 becomes 250000.
    const WatchPlan plan{o_.axes, o_.watch_params, o_.interval_ms * 1000, o_.count, o_.duration_us};
    WatchEnd end = WatchEnd::kDone;
    try {
      end = watcher_->run(plan, take);
    } catch (const platform::TerminationRequested&) {
      // The record is closed before the signal goes on to run, so its closing line comes ahead of
      // the "stopped by" message.
      end_watch(output);
      throw;
    }
    if (end == WatchEnd::kStopped) {
      fail(kFileError, output.error());
    } else if (end == WatchEnd::kLineLost) {
      json entry;
      failed(Failure::kLineLost, o_.axes.front(), entry);
    } else if (end == WatchEnd::kNoAnswer) {
      // An axis that has answered before shows that speed and address were right, so the message
      // gives the silent time and leaves out the hint. The hint is for one that never answered.
      const int axis = watcher_->silent_axis();
      if (watcher_->silent_axis_answered()) {
        fail(kNoAnswer, "axis " + std::to_string(axis) + ": no answer for " +
                            std::to_string(Watcher::kSilentLimitUs / 1'000'000) + " s" + so_far_);
      } else {
        fail(kNoAnswer, "axis " + std::to_string(axis) + ": no answer");
        hint_no_answer(axis);
      }
    }
    end_watch(output);
  }

  // The record handed on whole and closed, and where it went said.
  void end_watch(WatchOutput& output) {
    const WatchStats& s = watcher_->stats();
    report_["passes"] = s.passes;
    report_["gaps"] = s.gaps;
    // Looked up before finish is called: an error already there was told by the caller, and this
    // keeps it from being told a second time.
    const bool failed_before = !output.error().empty();
    if (!output.finish() && !failed_before) fail(kFileError, output.error());
    const RecordFile* file = output.file();
    if (!file) return;
    report_["file_written"] = file->in_place();
    if (!file->in_place()) return;
    // Gives for example "1 pass without a gap, NAME written" or "12 passes with 2 gaps, NAME
    // written".
    say(passes_text(s.passes) + (s.gaps ? " with " + std::to_string(s.gaps) + (s.gaps == 1 ? " gap, " : " gaps, ")
                                        : " without a gap, ") +
        file->name() + " written");
  }

  // Runs once at the end of run, whether or not the port was ever opened. end_axis has to come
  // before the test for an empty list, or the last axis would be missing from it.
  void finish() {
    com_.reset_port(o_.port);
    end_axis();
    if (env_.outcome && env_.outcome->axes.empty()) {
      // No axis was begun, so what was noted before becomes the one result, with axis -1. The
      // summary thus gets a row for this line too.
      before_axes_.exit_status = status_;
      before_axes_.seconds = platform::seconds_between(started_us_, env_.fine_clock.now_us());
      env_.outcome->axes.push_back(before_axes_);
    }
    if (!o_.json && !env_.outcome) return;
    report_["exit_status"] = status_;
    // Differing values also make this false, although a diff that found them did its work.
    report_["ok"] = status_ == kDone;
    report_["signal"] = signal_ ? json(signal_) : json(nullptr);
    report_["seconds"] = platform::seconds_between(started_us_, env_.fine_clock.now_us());
    // A watch has both objects, since open_port always makes exchange_; the watcher must therefore
    // be asked first.
    if (watcher_) {
      const WatchStats& s = watcher_->stats();
      report_["line"] = {
          {"orders", s.orders}, {"answers", s.answers}, {"lost_answers", s.lost}, {"noise_bytes", s.noise_bytes}};
    } else if (exchange_) {
      const ExchangeStats& s = exchange_->stats();
      report_["line"] = {{"orders", s.orders},
                         {"asked_again", s.asked_again},
                         {"answers", s.answers},
                         {"noise_bytes", s.noise_bytes},
                         {"disagreeing_answers", s.disagreeing}};
    }
    // The key is present in every report, null when nothing failed.
    if (!report_.contains("error")) report_["error"] = nullptr;
    // Names from outside (a file's) that are no UTF-8 have their faulty bytes replaced, never fatal.
    const std::string report = report_.dump(-1, ' ', false, json::error_handler_t::replace);
    if (env_.outcome) env_.outcome->report = report;
    if (o_.json) env_.out << report << "\n";
  }

  const JobOptions& o_;
  JobEnvironment& env_;
  IbmCom com_;
  // Empty until open_port succeeds; finish leaves "line" out of the report if neither this nor
  // watcher_ was made.
  std::optional<ParamExchange> exchange_;
  std::optional<Watcher> watcher_;
  SystemWallClock system_wall_;
  ParamTable names_;
  Messages messages_;
  int64_t started_us_;
  // Changed through mark alone, which keeps the first failure.
  int status_ = kDone;
  int signal_ = 0;       // the signal that stopped the job
  // A watch keeps its passes here as well, as in " after 12 passes". It begins as an empty text,
  // so it can be appended to any message.
  std::string so_far_;   // how far a restore had got, for the line that says it stopped
  json report_ = json::object();
  bool progress_shown_ = false;
  std::optional<AxisOutcome> axis_;  // the axis under way, for a line of several
  int64_t axis_started_us_ = 0;
  AxisOutcome before_axes_;          // what the job said before any axis
};

}  // namespace

int run_job(const JobOptions& options, JobEnvironment& env) {
  switch (options.job) {
    case JobKind::kHelp:
      env.out << help_text();
      return kDone;
    case JobKind::kVersion:
      env.out << "4700U " << KEP_VERSION << "\n";
      return kDone;
    case JobKind::kNone:
      return kBadUsage;
    default:
      // run_on_lines calls back here for each line with `lines` emptied, so the second call goes
      // on to a Job.
      if (!options.lines.empty()) return run_on_lines(options, env);
      return Job(options, env).run();
  }
}

int refuse_job_line(const std::vector<std::string>& args, const std::string& error, std::ostream& out,
                    std::ostream& err) {
  const cli::JobLineRefusal refusal = cli::refuse_job_line("4700U", args, error);
  err << refusal.err;
  out << refusal.out;
  return kBadUsage;
}

// `parsed` has to live until run_job returns, because the Job inside refers to its options.
int run_jobs(const std::vector<std::string>& args, JobEnvironment& env) {
  const ParsedJobOptions parsed = parse_job_options(args);
  if (!parsed.options) return refuse_job_line(args, parsed.error, env.out, env.err);
  return run_job(*parsed.options, env);
}

}  // namespace configurator::jobs
