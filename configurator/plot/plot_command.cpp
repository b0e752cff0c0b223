#include "configurator/plot/plot_command.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "configurator/jobs/job_options.h"
#include "configurator/plot/plot_program.h"
#include "configurator/plot/record_source.h"
#include "configurator/plot/svg_writer.h"
#include "cli/bare_job_report.h"
#include "cli/count_words.h"
#include "cli/job_exit_status.h"
#include "platform/key_codes.h"
#include "platform/native.h"
#include "cli/printable_text.h"
#include "cli/trace_option.h"

namespace configurator::plot {

namespace {

void say(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

int refuse(const std::vector<std::string>& args, const std::string& why) {
  const cli::JobLineRefusal r = cli::refuse_job_line("4700U", args, why);
  say(stderr, r.err);
  say(stdout, r.out);
  return cli::kJobBadUsage;
}

int write_picture(RecordSource& source, const std::string& record, const std::string& svg_path) {
  PlotModel model(source.subject());
  source.deliver(model);
  std::string written;
  const std::string why = write_svg_file(svg_path, svg_of(model), &written);
  if (!why.empty()) {
    say(stderr, "4700U: cannot write " + cli::printable(svg_path) + ": " + cli::printable(why) + "\n");
    return cli::kJobFileError;
  }
  char length[32];
  std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(model.window()) / 1e6);
  say(stdout, cli::printable("plot of " + record + " (" + cli::counted(model.traces(), "trace") + ", " +
                                  cli::counted(model.series().size(), "sample") + ", " + length + ") written to " +
                                  written) + "\n");
  return cli::kJobDone;
}

int plot_on_terminal(RecordSource& source) {
  platform::MonotonicTickClock clock;
  platform::TerminalOptions options;
  options.leave_keys = {platform::key::kEsc, 'q', 'Q'};
  options.leave_key_name = "q or Esc, which end the plot";
  std::optional<platform::Terminal> terminal;
  try {
    terminal.emplace(clock, options);
  } catch (const std::exception& e) {
    // No terminal to draw on, or one that cannot: nothing was shown.
    say(stderr, std::string("4700U: ") + e.what() + "\n");
    return cli::kJobBadUsage;
  }
  std::vector<std::string> pictures;
  int status = cli::kJobDone;
  try {
    PlotProgram program({*terminal, *terminal, *terminal, next_picture_name}, source);
    status = program.run();
    pictures = program.pictures();
  } catch (const platform::TerminationRequested& t) {
    return cli::kJobSignalBase + t.signal;
  }
  terminal.reset();  // the screen given back before the words that follow it
  for (const std::string& p : pictures) say(stdout, cli::printable("picture written to " + p) + "\n");
  return status;
}

}  // namespace

bool asks_for_plot(std::vector<std::string> args) {
  std::string trace_error;
  cli::take_trace_option(args, trace_error);
  const jobs::ParsedJobOptions parsed = jobs::parse_job_options(args);
  return parsed.options && parsed.options->job == jobs::JobKind::kPlot;
}

int run_plot_command(std::vector<std::string> args) {
  std::string trace_error;
  const std::optional<std::string> trace = cli::take_trace_option(args, trace_error);
  if (!trace_error.empty()) return refuse(args, trace_error);
  const jobs::ParsedJobOptions parsed = jobs::parse_job_options(args);
  if (!parsed.options) return refuse(args, parsed.error);
  const jobs::JobOptions& o = *parsed.options;
  if (!o.plot_parameters.empty()) {
    // Live, the watch's sampler drives a LiveSource (live_source.h): the
    // line and its trace made as the jobs make them, the Terminal given the
    // line service, the sampler waiting on it and handing each sample to
    // LiveSource::push, its pause obeying the plot's, and the source made of
    // live_columns(o.plot_parameters), the axis and local_offset_minutes().
    say(stderr, std::string("4700U: ") + kLiveNeedsSampler + "\n");
    return cli::kJobBadUsage;
  }
  if (trace) return refuse(args, "--trace goes with a live plot: a record is read from its file");
  try {
    RecordReading reading = read_record_file(o.file);
    if (!reading.record) {
      say(stderr, "4700U: " + reading.error + "\n");
      return cli::kJobFileError;
    }
    RecordSource source(std::move(*reading.record), o.file);
    if (!o.svg.empty()) return write_picture(source, o.file, o.svg);
    return plot_on_terminal(source);
  } catch (const std::exception& e) {
    say(stderr, "4700U: " + cli::printable(e.what()) + "\n");
    return cli::kJobInternal;
  }
}

}  // namespace configurator::plot
