#include "flashprog/jobs/run_jobs.h"

#include <unistd.h>  // isatty, in MinGW too

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flashprog/jobs/exit_codes.h"
#include "flashprog/jobs/flash_job.h"
#include "flashprog/jobs/job_options.h"
#include "flashprog/jobs/job_report.h"
#include "platform/bare_job_report.h"
#include "platform/job_waiter.h"
#include "platform/native.h"
#include "platform/printable_text.h"
#include "platform/trace_option.h"

namespace flashprog::jobs {

namespace {

// Outside text (file and device names, the system's reasons) as it may reach a terminal.
std::string safe(const std::string& s) { return platform::printable(s); }

int refuse_usage(const JobConsole& io, const std::vector<std::string>& args, const std::string& why) {
  const platform::JobLineRefusal refusal = platform::refuse_job_line("TARN", args, why);
  io.err(refusal.err);
  if (!refusal.out.empty()) io.out(refusal.out);
  return kExitUsage;
}

// What makes a drive seem silent, most often.
std::string no_answer_hint(const JobOptions& o) {
  return "TARN: check the speed (--baud, " + std::to_string(o.baud) + " here) and the axis (--axis, " +
         std::to_string(o.axis) + " here)\n";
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

  // A faulty file is found before the line is opened: nothing is sent.
  if (o.kind == JobKind::kProgram || o.kind == JobKind::kVerify) {
    ImageRead read = load_firmware(o);
    if (!read.image) {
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
  const Progress::Mode mode = o.quiet ? Progress::Mode::kQuiet
                              : io.err_is_terminal ? Progress::Mode::kTerminal
                                                   : Progress::Mode::kLog;
  Progress progress(mode, io.err, p.clock);
  JobResult r = run_flash_job(o, JobEnvironment{p.open_serial, p.waiter, p.clock, p.fine_clock, progress});
  if (!r.error.empty()) io.err("TARN: " + safe(r.error) + "\n");
  if (r.exit_status == kExitNoMonitor) io.err(no_answer_hint(o));
  if (o.json)
    io.out(result_json(r) + "\n");
  else if (r.exit_status == kExitOk)
    io.out(safe(r.summary) + "\n");
  return r.exit_status;
}

}  // namespace

int run_job_command(const std::vector<std::string>& args, const JobConsole& io,
                    const std::function<JobPlatform&()>& make_platform) {
  const ParsedJob parsed = parse_job_options(args);
  if (!parsed.options) return refuse_usage(io, args, parsed.error);
  return run_checked_job(*parsed.options, io, make_platform);
}

int run_job_command(const std::vector<std::string>& args) {
  JobConsole io;
  io.out = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
  };
  io.err = [](std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stderr);
    std::fflush(stderr);
  };
  io.err_is_terminal = ::isatty(STDERR_FILENO) == 1;

  // --trace is the line's, not the job's: taken out before the job's options
  // are read, and its file opened only once they all are found good.
  std::vector<std::string> job_args = args;
  std::string trace_error;
  const std::optional<std::string> trace_path = platform::take_trace_option(job_args, trace_error);
  if (!trace_error.empty()) return refuse_usage(io, job_args, trace_error);
  const ParsedJob parsed = parse_job_options(job_args);
  if (!parsed.options) return refuse_usage(io, job_args, parsed.error);
  const bool json = parsed.options->json;
  // Help and the version open no line, so they leave no trace file either.
  const bool on_the_line = parsed.options->kind != JobKind::kHelp && parsed.options->kind != JobKind::kVersion;

  platform::MonotonicTickClock clock;
  platform::SteadyMicrosecondClock fine_clock;
  platform::LineService lines;
  // Before the line opens and until it has closed (the platform below goes first).
  platform::TraceOnLines trace(lines, on_the_line ? trace_path : std::nullopt, "TARN");
  if (!trace.ok()) {
    io.err("TARN: " + safe(trace.error()) + "\nTARN: nothing sent.\n");
    if (json) io.out(platform::bare_job_report(kExitFile, trace.error()));
    return kExitFile;
  }
  int status = kExitInternal;
  {
    std::unique_ptr<platform::JobWaiter> waiter;
    std::optional<JobPlatform> p;
    try {
      status = run_checked_job(*parsed.options, io, [&]() -> JobPlatform& {
        waiter = std::make_unique<platform::JobWaiter>(clock, lines);
        p.emplace(JobPlatform{platform::device_opener(lines), *waiter, clock, fine_clock});
        return *p;
      });
    } catch (const std::exception& e) {
      io.err(std::string("TARN: ") + e.what() + "\n");
      status = kExitInternal;
      if (json) io.out(platform::bare_job_report(status, e.what()));
    }
  }
  const std::string note = trace.finish();
  if (!note.empty()) io.err("TARN: " + note + "\n");
  return status;
}

}  // namespace flashprog::jobs
