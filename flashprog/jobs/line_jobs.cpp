/*
 * Runs one job on several serial lines together. The options are copied once per line,
 * platform::LineTasks gets a task for each, and each task stores its outcome in its own slot of
 * `results` while its progress text goes to its row. Errors, the table or JSON, and the returned
 * status follow once the tasks have ended, in the order of the lines. The vectors are indexed
 * alike: entry i is the same line in all of them.
 */
#include "flashprog/jobs/line_jobs.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli/line_summary.h"
#include "cli/printable_text.h"
#include "cli/progress_rows.h"
#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/flash_job.h"
#include "flashprog/jobs/job_report.h"
#include "platform/line_tasks.h"
#include "platform/termination.h"

namespace flashprog::jobs {

namespace {

std::string what_is_done(const JobOptions& o) {
  switch (o.kind) {
    case JobKind::kProgram: return o.verify_after ? "program + verify" : "program";
    case JobKind::kVerify: return "verify";
    case JobKind::kRead: return "read";
    case JobKind::kMonitorVersion: return "monitor version";
    default: return job_name(o.kind);
  }
}

// The job of one line, as if the command line had named it alone.
JobOptions alone_on(const JobOptions& o, const JobLine& line) {
  // What the lines share (kind, file, verify and the rest) comes from the copy. `lines` shrinks to
  // this one, so that it agrees with the single fields set above it.
  JobOptions one = o;
  one.device = line.device;
  one.baud = line.baud;
  one.axis = line.axis;
  one.output = line.output;
  one.lines = {line};
  return one;
}

}  // namespace

int run_on_lines(const JobOptions& o, const FirmwareImage* image, const JobConsole& io, JobPlatform& p) {
  const size_t n = o.lines.size();
  std::vector<JobOptions> alone;
  for (const JobLine& line : o.lines) alone.push_back(alone_on(o, line));

  // A row per line, the devices in a column of their own.
  size_t widest = 0;
  for (const JobLine& line : o.lines) widest = std::max(widest, cli::printable(line.device).size());
  // With a widest name of 12, a name of 10 gets 4 blanks, so the text starts in column 15 on each
  // row. Widths are taken from the printable form, the one shown.
  auto head = [&](size_t i) {
    const std::string name = cli::printable(o.lines[i].device);
    return name + std::string(widest - name.size() + 2, ' ');
  };
  cli::ProgressRows rows(n, io.rows_in_place, io.err_columns, io.err);
  std::vector<std::unique_ptr<Progress>> progress;
  for (size_t i = 0; i < n; ++i) {
    rows.set(i, head(i) + "reaching the monitor on axis " + std::to_string(o.lines[i].axis));
    // The writer keeps `rows` by reference, so `rows` is declared first and outlives it; i and the
    // row's head are copied, as the tasks call it long after this loop turn.
    progress.push_back(std::make_unique<Progress>(
        o.quiet ? Progress::Mode::kQuiet : Progress::Mode::kRow,
        [&rows, i, h = head(i)](std::string_view text) { rows.set(i, h + std::string(text)); }, p.clock));
  }

  // Sized before the tasks run: each writes results[i] in place, and the vector must not grow
  // under them.
  std::vector<JobResult> results(n);
  std::vector<platform::LineTask> tasks;
  for (size_t i = 0; i < n; ++i)
    tasks.push_back({o.lines[i].device, [&, i](platform::Waiter& waiter) {
                       results[i] = run_flash_job(
                           alone[i], JobEnvironment{p.open_serial, waiter, p.clock, p.fine_clock, *progress[i], image});
                       const JobResult& r = results[i];
                       // The outcome takes the place of the row's last progress text.
                       rows.set(i, head(i) + (r.exit_status == kExitOk ? r.summary : r.error));
                       return r.exit_status;
                     }});

  platform::LineTasks line_tasks(p.waiter);
  platform::LineTasks::Options options;
  options.stop_on_error = o.stop_on_error;
  if (!o.quiet) options.after_wake = [&] { rows.draw(p.fine_clock.now_us() / 1000); };
  std::vector<int> statuses;
  try {
    statuses = line_tasks.run(std::move(tasks), options);
  } catch (const platform::TerminationRequested&) {
    // Every job has ended as it would alone, and says so below.
    statuses = line_tasks.statuses();
  }
  if (!o.quiet) rows.finish();

  std::vector<cli::SummaryRow> summary;
  std::vector<std::string> entries;
  for (size_t i = 0; i < n; ++i) {
    JobResult& r = results[i];
    if (const std::string& fault = line_tasks.faults()[i]; !fault.empty()) {
      // A fault of the program in this line's job: the others were not touched by it.
      r = JobResult{};
      // The reset above drops whatever the job had left in its slot, so the fields that name the
      // job and its line are filled again from the options.
      r.kind = o.kind;
      r.device = alone[i].device;
      r.baud = alone[i].baud;
      r.axis = alone[i].axis;
      r.exit_status = statuses[i];
      r.error = fault;
    }
    const std::string device = cli::printable(r.device);
    // A message that begins with the device (the line cannot be opened) names it once.
    const std::string error = cli::printable(r.error);
    // An error "ttyS0: busy" on ttyS0 is printed as it stands, while "no reply" becomes "ttyS0: no
    // reply".
    if (!error.empty())
      io.err("TARN: " + (error.rfind(device + ": ", 0) == 0 ? error : device + ": " + error) + "\n");
    if (r.exit_status == kExitNoMonitor) io.err("TARN: " + device + ": " + no_answer_hint(r.baud, r.axis) + "\n");
    summary.push_back({r.device, -1, what_is_done(o), r.exit_status == kExitOk ? r.summary : r.error, r.exit_status,
                       r.seconds.total, r.stopped});
    entries.push_back(result_json(r));
  }
  io.out(o.json ? cli::summary_json(summary, entries) : cli::summary_table(summary));
  return cli::worst_exit_status(statuses);
}

}  // namespace flashprog::jobs
