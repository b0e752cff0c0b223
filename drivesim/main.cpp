// drivesim: a simulated KEP 4700 drive on a pseudo-terminal.
#include <signal.h>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivesim/drive.h"
#include "drivesim/link_server.h"
#include "drivesim/options.h"
#include "drivesim/storage.h"

namespace {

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
    sigprocmask(SIG_BLOCK, &signals, nullptr);

    load();
    drivesim::LinkServer server(options_, drive_, std::cout, std::cerr);
    if (!options_.eeprom_file.empty()) server.on_eeprom_stored = [this] { save_eeprom(); };
    server.start();
    server.run(signals);
    save_eeprom();
    save_flash();
    return 0;
  }

 private:
  std::string flash_path(int axis) const {
    return drivesim::flash_file_for(options_.flash_file, axis, axis == drive_.axes().front());
  }

  void load() {
    if (!options_.flash_file.empty())
      for (int axis : drive_.axes()) drive_.load_flash(axis, drivesim::read_flash_file(flash_path(axis)));
    if (!options_.eeprom_file.empty()) eeprom_.load_into(drive_);
  }

  void save_eeprom() {
    if (options_.eeprom_file.empty()) return;
    try {
      eeprom_.save_from(drive_);
    } catch (const std::exception& e) {
      std::cerr << "drivesim: " << e.what() << std::endl;
    }
  }

  void save_flash() {
    if (options_.flash_file.empty()) return;
    for (int axis : drive_.axes()) {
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
  if (!parsed.options) {
    std::cerr << "drivesim: " << parsed.error << "\nTry 'drivesim --help'.\n";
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
