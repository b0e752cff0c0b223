// 4700U, the parameter configurator of the KEP 4700 drives.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/long_options.h"
#include "cli/startup_error.h"
#include "configurator/command_line.h"
#include "configurator/configurator.h"
#include "configurator/dump_before_screen.h"
#include "configurator/jobs/job_command.h"
#include "configurator/jobs/job_options.h"
#include "configurator/parts.h"
#include "configurator/plot/plot_command.h"
#include "platform/host.h"
#include "platform/native.h"
#include "platform/port_list.h"

namespace {

int run_configurator(const configurator::Settings& settings, platform::LineService& lines,
                     cli::StartupError& farewell) {
  platform::MonotonicTickClock clock;
  platform::Console console;
  platform::TerminalOptions options;
  options.lines = &lines;
  options.keep_last_screen = true;  // the end after Esc leaves its screen behind, as on the PC
  platform::Terminal terminal(clock, options);
  terminal.watch(console);
  platform::Host host{console, terminal, clock, terminal, terminal, platform::device_opener(lines)};
  configurator::Parts parts(console);  // the files, the messages and the status page
  // Destroyed before the terminal: the port is let go while the screen is still ours.
  configurator::Configurator program(host, settings, parts);
  const int status = program.run();
  farewell = program.farewell();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The serial devices present, /COM1 to /COM4 among them, and the end.
  if (!args.empty() && args[0] == "--list-ports")
    return platform::list_ports_command({args.begin() + 1, args.end()}, "4700U", 4);
  // A first word starting with "-" is the jobs' (-h, --help and --version
  // among them), or refused there as bad usage: never the screens.
  if (cli::first_argument_is_option(args)) {
    // The plot takes the terminal: no job of the line.
    if (configurator::plot::asks_for_plot(args)) return configurator::plot::run_plot_command(args);
    return configurator::jobs::run_job_command(args);
  }
  configurator::Settings settings = configurator::read_command_line(args);
  if (settings.help) {
    std::fputs(configurator::jobs::help_text().c_str(), stdout);
    return 0;
  }
  // The dump ends the program before anything is drawn; no terminal is needed.
  if (settings.msgout) {
    if (configurator::dump_before_screen(settings, stdout)) return 0;
    settings.msgout = false;  // reported; the program goes on with its screens
  }

  platform::LineService lines;  // the open line, serviced in the terminal's one wait
  // Before the line opens and until it has closed; a signal's end finishes it too.
  platform::TraceOnLines trace(lines, settings.trace_path, "4700U");
  if (!trace.ok()) {
    cli::print(stderr, {"4700U: ", trace.error()});
    return 1;
  }

  std::optional<platform::SimulatedDrive> simulated;
  if (settings.simulated) {
    simulated.emplace();
    if (!simulated->ok()) {
      cli::print(stderr, {"4700U: ", simulated->error()});
      return 1;
    }
    settings.device_path = simulated->device_path();
  }

  cli::StartupError farewell;
  int status = 0;
  try {
    status = run_configurator(settings, lines, farewell);
  } catch (const platform::TerminationRequested& t) {
    if (const std::string lost = trace.finish(); !lost.empty()) cli::print(stderr, {"4700U: ", lost});
    return 128 + t.signal;
  } catch (const std::exception& e) {
    cli::print(stderr, {"4700U: ", e.what()});
    return 1;
  }
  // The terminal is ours again: messages for the operator go here, the
  // device's path and the system's reason shown safely.
  cli::print(stdout, farewell);
  if (const std::string lost = trace.finish(); !lost.empty()) cli::print(stderr, {"4700U: ", lost});
  return status;
}
