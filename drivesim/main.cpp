// drivesim: a simulated KEP 4700 drive on a pseudo-terminal.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivesim/drive.h"
#include "drivesim/link_server.h"
#include "drivesim/options.h"
#include "drivesim/storage.h"
#include "platform/line_trace.h"

namespace {

// Owns the drive and its files for one run: loads them, serves the line until a signal arrives,
// then writes the state back.
class Program {
 public:
  explicit Program(const drivesim::ProgramOptions& options)
      : options_(options), drive_(options.drive), eeprom_(options.eeprom_file) {}

  int run() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    // Blocked before anything is loaded, so a signal that comes early stays pending until the
    // server's signalfd picks it up, instead of ending the process without the saves below.
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    load();
    std::unique_ptr<platform::LineTrace> trace = open_trace();
    {
      // The enclosing scope destroys the server before the trace is finished, because its
      // destructor closes the line and still reports that to the trace.
      drivesim::LinkServer server(options_, drive_, std::cout, trace.get());
      // Without a file the callback stays empty, and the server then skips its check for new
      // writes.
      if (!options_.eeprom_file.empty()) server.on_eeprom_stored = [this] { save_eeprom(); };
      server.start();
      server.run(signals);
    }
    if (trace) {
      trace->finish();
      if (const std::string lost = trace->summary(); !lost.empty()) std::cerr << "drivesim: " << lost << std::endl;
    }
    save_eeprom();
    save_flash();
    return 0;
  }

 private:
  std::string flash_path(int axis) const {
    // The last argument marks the first axis the drive lists, which need not be axis 1.
    return drivesim::flash_file_for(options_.flash_file, axis, axis == drive_.axes().front());
  }

  std::unique_ptr<platform::LineTrace> open_trace() const {
    if (!options_.trace) return nullptr;
    if (options_.trace_file.empty()) {
      // The trace gets a duplicate, so that closing its descriptor would leave standard error open
      // for the messages of this program.
      const int fd = dup(STDERR_FILENO);
      if (fd < 0) throw std::runtime_error("cannot trace on standard error");
      return platform::LineTrace::on_descriptor(fd, "on standard error", "drivesim");
    }
    std::string error;
    auto trace = platform::LineTrace::create(options_.trace_file, "drivesim", error);
    if (!trace) throw std::runtime_error(error);
    return trace;
  }

  void load() {
    if (!options_.flash_file.empty())
      for (int axis : drive_.axes()) drive_.load_flash(axis, drivesim::read_flash_file(flash_path(axis)));
    if (!options_.eeprom_file.empty()) eeprom_.load_into(drive_);
  }

  void save_eeprom() {
    if (options_.eeprom_file.empty()) return;
    // Reported and not thrown, because this also runs as the server's callback, where an exception
    // would leave run() and end the service over one failed save.
    try {
      eeprom_.save_from(drive_);
    } catch (const std::exception& e) {
      std::cerr << "drivesim: " << e.what() << std::endl;
    }
  }

  void save_flash() {
    if (options_.flash_file.empty()) return;
    for (int axis : drive_.axes()) {
      // Caught per axis, so that one file that can't be written doesn't keep the other axes from
      // being saved.
      try {
        drivesim::write_flash_file(flash_path(axis), drive_.flash(axis));
      } catch (const std::exception& e) {
        std::cerr << "drivesim: " << e.what() << std::endl;
      }
    }
  }

  drivesim::ProgramOptions options_;
  drivesim::Drive drive_;
  drivesim::EepromFile eeprom_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = drivesim::parse_options(args);
  if (parsed.help) {
    std::cout << drivesim::usage();
    return 0;
  }
  if (parsed.version) {
    std::cout << "drivesim " KEP_VERSION "\n";
    return 0;
  }
  if (!parsed.options) {
    std::cerr << "drivesim: " << parsed.error << "\nTry 'drivesim --help'.\n";
    // Bad usage exits with 2, a failure while setting up or running with 1.
    return 2;
  }
  try {
    Program program(*parsed.options);
    return program.run();
  } catch (const std::exception& e) {
    std::cerr << "drivesim: " << e.what() << std::endl;
    return 1;
  }
}
