// TARN on the real terminal and a real line (or, with /SIM, the simulated
// drive beside this executable).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/long_options.h"
#include "cli/startup_error.h"
#include "flashprog/jobs/run_jobs.h"
#include "flashprog/tarn.h"
#include "platform/native.h"
#include "platform/port_list.h"
#include "platform/serial_opener.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  // The serial devices present, /COM1 and /COM2 among them, and the end.
  if (!words.empty() && words.front() == "--list-ports")
    return platform::list_ports_command({words.begin() + 1, words.end()}, "TARN", 2);
  // A first word starting with "-" is the jobs' (-h, --help and --version
  // among them), or refused there as bad usage: never a HEX file name. The
  // DOS-style tail is the interactive program.
  if (cli::first_argument_is_option(words)) return flashprog::jobs::run_job_command(words);
  flashprog::ProgramArgs args = flashprog::split_program_args(words);

  platform::LineService lines;  // the open line, serviced in the terminal's one wait
  // Before the line opens and until it has closed; a signal's end finishes it too.
  platform::TraceOnLines trace(lines, args.trace, "TARN");
  if (!trace.ok()) {
    cli::print(stderr, {"TARN: ", trace.error()});
    return 1;
  }

  std::optional<platform::SimulatedDrive> drive;
  if (args.simulate) {
    drive.emplace(std::vector<std::string>{"--monitor"});
    if (!drive->ok()) {
      cli::print(stderr, {"TARN: the simulated drive did not start: ", drive->error()});
      return 1;
    }
    args.device = drive->device_path();
  }

  platform::MonotonicTickClock clock;
  platform::Console console;
  int status = 0;
  std::string failure;
  try {
    platform::TerminalOptions options;
    options.lines = &lines;
    options.keep_last_screen = true;  // the end after "Q" leaves its screen behind, as on the PC
    options.leave_keys = {'Q', 'q'};  // Esc is no command of TARN's
    options.leave_key_name = "Q, which ends TARN";
    platform::Terminal terminal(clock, options);
    terminal.watch(console);
    platform::Host host{console, terminal, clock, terminal, terminal, platform::device_opener(lines)};
    flashprog::Tarn tarn(host, args);
    status = tarn.run();
    failure = tarn.failure();
  } catch (const platform::TerminationRequested& t) {
    if (const std::string lost = trace.finish(); !lost.empty()) cli::print(stderr, {"TARN: ", lost});
    return 128 + t.signal;
  } catch (const std::exception& e) {
    cli::print(stderr, {"TARN: ", e.what()});
    return 1;
  }
  // The terminal is given back by now: the reason goes where the operator sees it.
  if (status != 0) cli::print(stderr, {"TARN: Port not initialized: ", failure});
  if (const std::string lost = trace.finish(); !lost.empty()) cli::print(stderr, {"TARN: ", lost});
  return status;
}
