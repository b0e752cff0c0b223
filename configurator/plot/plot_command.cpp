/*
 * Turns a plot command line into one of three runs: a live plot of the drive when parameters are
 * given, a picture written straight from a record, or the record shown on the terminal. Arguments
 * are checked and a record is read before a terminal is taken, so those refusals are printed on an
 * ordinary screen. Messages of a plot on the terminal wait until the terminal has been released.
 * Each path returns its exit status to the caller.
 */
#include "configurator/plot/plot_command.h"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include "configurator/jobs/job_options.h"
#include "configurator/jobs/wall_clock.h"
#include "configurator/plot/live_plot.h"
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

// Flushed at once, so that lines sent to stdout and stderr come out in the order they were said.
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

// Draws the record through the same PlotModel as the terminal plot, but without a program or a
// terminal. An empty reason from write_svg_file means success, and `written` then holds the name
// to report.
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
  // The window is in microseconds: 2 500 000 is printed as "2.500 s".
  std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(model.window()) / 1e6);
  say(stdout, cli::printable("plot of " + record + " (" + cli::counted(model.traces(), "trace") + ", " +
                                  cli::counted(model.series().size(), "sample") + ", " + length + ") written to " +
                                  written) + "\n");
  return cli::kJobDone;
}

platform::TerminalOptions plot_terminal_options(platform::LineService* lines) {
  platform::TerminalOptions options;
  options.lines = lines;
  // These are the keys on which PlotProgram::on_key leaves; the two lists have to be kept in step.
  options.leave_keys = {platform::key::kEsc, 'q', 'Q', 0x03};  // 0x03: Ctrl-C, raw
  options.leave_key_name = "q or Esc, which end the plot";
  return options;
}

// The terminal taken, or why not said (nothing was shown).
bool take_terminal(std::optional<platform::Terminal>& terminal, platform::MonotonicTickClock& clock,
                   platform::LineService* lines) {
  try {
    // Built inside the caller's optional, so that the caller can release the screen with reset()
    // before it prints.
    terminal.emplace(clock, plot_terminal_options(lines));
    return true;
  } catch (const std::exception& e) {
    say(stderr, std::string("4700U: ") + e.what() + "\n");
    return false;
  }
}

void name_pictures(const std::vector<std::string>& pictures) {
  for (const std::string& p : pictures) say(stdout, cli::printable("picture written to " + p) + "\n");
}

int plot_on_terminal(RecordSource& source) {
  platform::MonotonicTickClock clock;
  std::optional<platform::Terminal> terminal;
  // A record has no serial line to service, hence no LineService.
  if (!take_terminal(terminal, clock, nullptr)) return cli::kJobBadUsage;
  std::vector<std::string> pictures;
  int status = cli::kJobDone;
  try {
    PlotProgram program({*terminal, *terminal, *terminal, next_picture_name}, source);
    status = program.run();
    // Copied out here because the program, which owns the list, is gone at the end of this block.
    pictures = program.pictures();
  } catch (const platform::TerminationRequested& t) {
    // Returning destroys `terminal`, so the screen is released on this path too; pictures already
    // written are not named.
    return cli::kJobSignalBase + t.signal;
  }
  terminal.reset();  // the screen given back before the words that follow it
  name_pictures(pictures);
  return status;
}

// The line serviced in the terminal's one wait, as the interactive program
// has it; its trace from before it opens until it has closed.
int live_plot_on_terminal(const jobs::JobOptions& o, const std::optional<std::string>& trace_path) {
  // Declared before the terminal and the trace, which are both given it: locals are destroyed in
  // reverse order, so it outlives them.
  platform::LineService lines;
  platform::MonotonicTickClock clock;
  std::optional<platform::Terminal> terminal;
  if (!take_terminal(terminal, clock, &lines)) return cli::kJobBadUsage;
  std::optional<platform::TraceOnLines> trace;
  trace.emplace(lines, trace_path, "4700U");
  // A trace that cannot be set up stops the run before the port is opened, which is why the
  // message can say that nothing was sent.
  if (!trace->ok()) {
    terminal.reset();
    say(stderr, "4700U: " + cli::printable(trace->error()) + "\n4700U: nothing sent.\n");
    return cli::kJobFileError;
  }
  platform::SteadyMicrosecondClock fine_clock;
  jobs::SystemWallClock wall;
  // One Terminal serves as waiter, keyboard and screen, so a single wait covers the keys and the
  // line.
  platform::Terminal& t = *terminal;
  LivePlotPlatform platform{platform::device_opener(lines), clock, fine_clock, t, t, t, wall, next_picture_name,
                            [&t] { return t.too_small(); }};
  LivePlotEnd end;
  try {
    end = run_live_plot(o, platform);
  } catch (const platform::TerminationRequested& stop) {
    // Unlike the record's plot, this does not return at once: the trace still has to be finished
    // below and its note printed.
    end = LivePlotEnd{cli::kJobSignalBase + stop.signal, {}, {}};
  }
  terminal.reset();  // the screen given back before the words that follow it
  name_pictures(end.pictures);
  if (!end.error.empty()) say(stderr, "4700U: " + cli::printable(end.error) + "\n");
  if (const std::string note = trace->finish(); !note.empty()) say(stderr, "4700U: " + cli::printable(note) + "\n");
  return end.status;
}

}  // namespace

// Works on its own copy of the arguments, so the caller's list still holds the trace option for
// run_plot_command. An error in that option is dropped here and reported there.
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
  // Parameters choose the live plot; without them the plot is of the record in `o.file`.
  if (!o.plot_parameters.empty()) {
    try {
      return live_plot_on_terminal(o, trace);
    } catch (const std::exception& e) {
      // By the time this runs, unwinding has destroyed the terminal held in live_plot_on_terminal,
      // so the message is not written over the plot.
      say(stderr, "4700U: " + cli::printable(e.what()) + "\n");
      return cli::kJobInternal;
    }
  }
  if (trace) return refuse(args, "--trace goes with a live plot: a record is read from its file");
  try {
    RecordReading reading = read_record_file(o.file);
    if (!reading.record) {
      say(stderr, "4700U: " + reading.error + "\n");
      return cli::kJobFileError;
    }
    // The record is moved into the source, which both paths below use by reference; it has to live
    // until they return.
    RecordSource source(std::move(*reading.record), o.file);
    if (!o.svg.empty()) return write_picture(source, o.file, o.svg);
    return plot_on_terminal(source);
  } catch (const std::exception& e) {
    say(stderr, "4700U: " + cli::printable(e.what()) + "\n");
    return cli::kJobInternal;
  }
}

}  // namespace configurator::plot
