/*
 * Runs one job on several serial lines and joins the results in a single summary. Each line gets
 * its own options, output streams and outcome, and a LineTasks task that calls run_job with them.
 * Tasks only change the text of their progress row; the rows are drawn after a wake. Once the
 * runner has returned, messages, summary rows and report entries are gathered in the order the
 * lines were given, and the exit status is chosen from all of theirs.
 */
#include "configurator/jobs/line_jobs.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/bare_job_report.h"
#include "cli/job_exit_status.h"
#include "cli/line_list.h"
#include "cli/line_summary.h"
#include "cli/printable_text.h"
#include "cli/progress_rows.h"
#include "platform/line_tasks.h"
#include "platform/termination.h"

namespace configurator::jobs {

namespace {

using nlohmann::json;

const std::string kProgram = "4700U: ";

std::string what_is_done(const JobOptions& o) {
  switch (o.job) {
    case JobKind::kBackup: return "backup";
    case JobKind::kRestore: return o.store ? "restore + store" : "restore";
    case JobKind::kDiff: return "diff";
    case JobKind::kScan: return "scan";
    default: return "";
  }
}

// Each line of `text` with `prefix` put before it; after the program's
// name where the line begins with it, so that a message still says whose.
// A line that names the device already is left as it is.
std::string prefixed(const std::string& text, const std::string& prefix) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // With the prefix "COM1: ", the line "4700U: no axis answered" becomes "4700U: COM1: no axis
    // answered".
    const size_t at = line.rfind(kProgram, 0) == 0 ? kProgram.size() : 0;
    if (line.compare(at, prefix.size(), prefix) != 0) line.insert(at, prefix);
    out += line + "\n";
  }
  return out;
}

// The job's object for one of its axes: its "axes" cut to that axis.
std::string report_for_axis(const std::string& report, int axis) {
  // Axis -1 stands for an end before any axis, and then the whole report is kept. So is one that
  // does not parse, since parse is told not to throw.
  if (report.empty() || axis < 0) return report;
  json r = json::parse(report, nullptr, false);
  if (r.is_discarded() || !r.contains("axes") || !r["axes"].is_array()) return report;
  json only = json::array();
  for (const json& a : r["axes"])
    if (a.contains("axis") && a["axis"] == axis) only.push_back(a);
  // Only "axes" is cut; the other fields, such as "seconds" and "exit_status", remain those of the
  // whole job.
  r["axes"] = only;
  return r.dump();
}

// One line's job and what it leaves for the summary.
struct LineRun {
  std::string name;  // the device as named
  JobOptions options;
  JobOutcome outcome;
  std::ostringstream out, err;
  int status = cli::kJobInternal;  // until its job returns
};

std::string end_row(const LineRun& line) {
  std::string last = line.outcome.axes.empty() ? "" : line.outcome.axes.back().result;
  // A message may begin with the device already, as that of a port that cannot be set does; it is
  // taken off because the row puts the name in front itself.
  if (last.rfind(line.name + ": ", 0) == 0) last.erase(0, line.name.size() + 2);
  // A stopped line's last line says so itself.
  const std::string verdict = line.outcome.stopped      ? ""
                              : line.status == cli::kJobDone ? "ok: "
                                                             : "failed (" + std::to_string(line.status) + "): ";
  return line.name + ": " + verdict + cli::printable(last);
}

}  // namespace

JobOptions options_for_line(const JobOptions& options, const JobLineChoice& line) {
  JobOptions o = options;
  // Without this run_job would come back to run_on_lines instead of building a Job.
  o.lines.clear();
  o.device_path = line.device;
  // Every line can use the same port number: each Job has its own IbmCom, and device_path says
  // which device is meant.
  o.port = 1;
  o.baud_code = line.baud_code;
  o.axes = line.axes;
  o.all_axes = line.all_axes;
  // Two lines may have the same axis numbers; the device in the name keeps their files apart.
  if (o.job == JobKind::kBackup) o.file = cli::with_line_name(options.file, line.device);
  // Each line's report is kept for the summary, which is the one object.
  o.json = false;
  return o;
}

int run_on_lines(const JobOptions& options, JobEnvironment& env) {
  // Sized once and not grown afterwards, because tasks and outcomes refer to its elements.
  std::vector<LineRun> lines(options.lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].name = options.lines[i].device;
    lines[i].options = options_for_line(options, options.lines[i]);
  }

  std::optional<cli::ProgressRows> rows;
  if (!options.quiet) {
    rows.emplace(lines.size(), env.rows_in_place, env.err_columns,
                 [&env](std::string_view s) { env.err << s << std::flush; });
    for (size_t i = 0; i < lines.size(); ++i) {
      rows->set(i, cli::printable(lines[i].name) + ": starting");
      lines[i].outcome.progress = [&rows, i, prefix = cli::printable(lines[i].name) + ": "](const std::string& text) {
        rows->set(i, prefix + text);
      };
    }
  }
  auto now_ms = [&env] { return env.fine_clock.now_us() / 1000; };

  std::vector<platform::LineTask> tasks;
  for (size_t i = 0; i < lines.size(); ++i) {
    tasks.push_back({lines[i].name, [&, i](platform::Waiter& waiter) {
                       LineRun& line = lines[i];
                       // The waiter is the task's own, not env.waiter. The string streams hold
                       // each line's texts back, so that those of different lines do not mix.
                       JobEnvironment line_env{env.open_serial, env.clock, env.fine_clock, waiter, line.out, line.err};
                       line_env.wall_clock = env.wall_clock;
                       line_env.outcome = &line.outcome;
                       // If run_job throws, the status keeps its first value, kJobInternal.
                       line.status = run_job(line.options, line_env);
                       if (rows) rows->set(i, end_row(line));
                       return line.status;
                     }});
  }

  platform::LineTasks runner(env.waiter);
  platform::LineTasks::Options run_options;
  run_options.stop_on_error = options.stop_on_error;
  run_options.after_wake = [&] {
    if (rows) rows->draw(now_ms());
  };
  try {
    runner.run(std::move(tasks), run_options);
  } catch (const platform::TerminationRequested&) {
    // Every line has ended as a signal ends a job; the summary still comes.
  }
  // The rows must be finished before the collected messages go to the same error stream.
  if (rows) rows->finish();

  std::vector<cli::SummaryRow> summary;
  std::vector<std::string> entries;
  std::vector<int> statuses;
  std::string said;
  for (size_t i = 0; i < lines.size(); ++i) {
    LineRun& line = lines[i];
    statuses.push_back(line.status);
    const std::string& fault = runner.faults()[i];
    // A line with a fault gets one row and a bare report; whatever its outcome holds is passed
    // over.
    if (!fault.empty()) {
      line.err << kProgram << fault << "\n";
      summary.push_back({line.name, -1, what_is_done(options), fault, cli::kJobInternal, 0});
      std::string bare = cli::bare_job_report(cli::kJobInternal, fault);
      // The closing newline is dropped because the text becomes an entry inside a larger object.
      if (!bare.empty() && bare.back() == '\n') bare.pop_back();
      entries.push_back(bare);
    } else {
      for (const AxisOutcome& a : line.outcome.axes) {
        summary.push_back(
            {line.name, a.axis, what_is_done(options), a.result, a.exit_status, a.seconds, line.outcome.stopped});
        // Pushed in step with `summary`, so that entry and row of the same index belong together.
        entries.push_back(report_for_axis(line.outcome.report, a.axis));
      }
    }
    env.err << prefixed(line.err.str(), cli::printable(line.name) + ": ");
    // Standard output waits until all lines are through. With --json this text is dropped, and the
    // object stands there alone.
    said += prefixed(line.out.str(), cli::printable(line.name) + ": ");
  }
  if (options.json) {
    env.out << cli::summary_json(summary, entries);
  } else {
    if (!said.empty()) env.out << said << "\n";
    env.out << cli::summary_table(summary);
  }
  env.out << std::flush;
  return cli::worst_exit_status(statuses);
}

}  // namespace configurator::jobs
