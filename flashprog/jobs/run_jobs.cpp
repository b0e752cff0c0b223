/*
 * Takes a job from its arguments to its exit status. Both run_job_command forms parse the options
 * and end in run_checked_job, which answers help and version, reads the firmware file, and only
 * then asks for the platform and runs the job on one line or on several. The form for the real
 * process leaves the order of checking and running to platform::run_line_job, through two
 * callbacks that share the parsed options.
 */
#include "flashprog/jobs/run_jobs.h"

#include <unistd.h>  // isatty, in MinGW too

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/bare_job_report.h"
#include "cli/printable_text.h"
#include "cli/trace_option.h"
#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/flash_job.h"
#include "flashprog/jobs/job_options.h"
#include "flashprog/jobs/job_report.h"
#include "flashprog/jobs/line_jobs.h"
#include "platform/line_job.h"
#include "platform/rows_terminal.h"

namespace flashprog::jobs {

namespace {

// Outside text (file and device names, the system's reasons) as it may reach a terminal.
std::string safe(const std::string& s) { return cli::printable(s); }

// The refusal carries text for both streams; the one for standard output may be empty, and is then
// not written.
int refuse_usage(const JobConsole& io, const std::vector<std::string>& args, const std::string& why) {
  const cli::JobLineRefusal refusal = cli::refuse_job_line("TARN", args, why);
  io.err(refusal.err);
  if (!refusal.out.empty()) io.out(refusal.out);
  return kExitUsage;
}


// A job whose options have all been found good.
int run_checked_job(const JobOptions& o, const JobConsole& io, const std::function<JobPlatform&()>& make_platform) {
  if (o.kind == JobKind::kHelp) {
    io.out(job_usage());
    return kExitOk;
  }
  if (o.kind == JobKind::kVersion) {
    io.out(std::string("TARN ") + KEP_VERSION + "\n");
    return kExitOk;
  }

  // A faulty file is found before the line is opened: nothing is sent. The
  // image read is the one the job works on: the file is read once.
  ImageRead read;
  if (o.kind == JobKind::kProgram || o.kind == JobKind::kVerify) {
    read = load_firmware(o);
    if (!read.image) {
      // No job has run to fill a result, so one is built here from the options, and a JSON reader
      // gets the same kind of object as after a job.
      JobResult r;
      r.kind = o.kind;
      r.exit_status = kExitFile;
      r.error = read.error.message;
      r.device = o.device;
      r.baud = o.baud;
      r.axis = o.axis;
      r.file = o.file;
      io.err("TARN: " + safe(r.error) + "\nTARN: nothing sent.\n");
      if (o.json) io.out(result_json(r) + "\n");
      return kExitFile;
    }
  }

  JobPlatform& p = make_platform();
  // Points into `read`, which lives until this function returns, after the job has ended. It is
  // null for a job that loads no file.
  const FirmwareImage* image = read.image ? &*read.image : nullptr;
  // The rows of several lines have their own progress and closing report, so nothing below applies
  // to them.
  if (o.lines.size() > 1) return run_on_lines(o, image, io, p);
  const Progress::Mode mode = o.quiet ? Progress::Mode::kQuiet
                              : io.err_is_terminal ? Progress::Mode::kTerminal
                                                   : Progress::Mode::kLog;
  Progress progress(mode, io.err, p.clock);
  JobResult r = run_flash_job(o, JobEnvironment{p.open_serial, p.waiter, p.clock, p.fine_clock, progress, image});
  if (!r.error.empty()) io.err("TARN: " + safe(r.error) + "\n");
  if (r.exit_status == kExitNoMonitor) io.err("TARN: " + no_answer_hint(o.baud, o.axis) + "\n");
  // Without --json a failed job leaves standard output empty: its error has already gone to
  // standard error.
  if (o.json)
    io.out(result_json(r) + "\n");
  else if (r.exit_status == kExitOk)
    io.out(safe(r.summary) + "\n");
  return r.exit_status;
}

}  // namespace

// The caller supplies console and platform here, so nothing in this form touches the process's own
// streams or devices.
int run_job_command(const std::vector<std::string>& args, const JobConsole& io,
                    const std::function<JobPlatform&()>& make_platform) {
  const ParsedJob parsed = parse_job_options(args);
  if (!parsed.options) return refuse_usage(io, args, parsed.error);
  return run_checked_job(*parsed.options, io, make_platform);
}

int run_job_command(const std::vector<std::string>& args) {
  JobConsole io;
  // Flushed at each write, so that text shows at once even when the stream is a pipe or a file,
  // and progress without a line end is not held back.
  io.out = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  io.err = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  };
  io.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  const platform::RowsTerminal rows(STDERR_FILENO);
  io.rows_in_place = rows.in_place();
  io.err_columns = rows.columns();
  // The trace is of one line: its frames would run into each other's.
  std::vector<std::string> without_trace = args;
  std::string trace_error;
  // Only whether the option is present matters here. It is taken out of a copy, and `args` goes on
  // whole to run_line_job.
  const bool traced = cli::take_trace_option(without_trace, trace_error).has_value();

  // Set by job.check and read by job.run, so run may be called only after a check that accepted
  // the line. Both callbacks hold references to this function's locals and must not outlive it.
  std::optional<JobOptions> options;
  platform::LineJob job;
  job.program = "TARN";
  job.out = io.out;
  job.err = io.err;
  job.check = [&](const std::vector<std::string>& job_args) {
    ParsedJob parsed = parse_job_options(job_args);
    if (!parsed.options) return platform::CheckedJobLine{parsed.error};
    options = std::move(parsed.options);
    const bool on_a_line = options->kind != JobKind::kHelp && options->kind != JobKind::kVersion;
    // Help and version are exempt, as they open no line whatever the options name.
    if (traced && on_a_line && options->lines.size() > 1)
      return platform::CheckedJobLine{"--trace is for one line: it would run the lines' frames into each other"};
    // Help and the version go on no line.
    return platform::CheckedJobLine{"", options->kind != JobKind::kHelp && options->kind != JobKind::kVersion,
                                    options->json};
  };
  job.run = [&](const std::function<JobPlatform&()>& platform) { return run_checked_job(*options, io, platform); };
  return platform::run_line_job(args, job);
}

}  // namespace flashprog::jobs
