// TARN on the real terminal and a real line (or, with /SIM, the simulated
// drive beside this executable).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "flashprog/tarn.h"
#include "platform/serial_opener.h"
#include "platform/simulated_drive.h"
#include "platform/terminal.h"
#include "platform/wakeup.h"

namespace {

// For standard error, where the terminal would act on control bytes and
// escape sequences (C0, DEL, and C1 as UTF-8): each becomes \xNN.
std::string printable(const std::string& text) {
  std::string out;
  char hex[5];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (b < 0x20 || b == 0x7F || c1) {
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
      if (c1) {
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[++i]));
        out += hex;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  flashprog::ProgramArgs args = flashprog::split_program_args(std::vector<std::string>(argv + 1, argv + argc));

  std::optional<platform::SimulatedDrive> drive;
  if (args.simulate) {
    drive.emplace(std::vector<std::string>{"--monitor"});
    if (!drive->ok()) {
      std::fprintf(stderr, "TARN: the simulated drive did not start: %s\n", printable(drive->error()).c_str());
      return 1;
    }
    args.device = drive->device_path();
  }

  platform::MonotonicTickClock clock;
  platform::Wakeup wakeup;
  platform::Console console;
  int status = 0;
  std::string failure;
  try {
    platform::TerminalOptions options;
    options.wakeup = &wakeup;
    options.keep_last_screen = true;  // the end after "Q" leaves its screen behind, as on the PC
    platform::Terminal terminal(clock, options);
    terminal.watch(console);
    platform::Host host{console, terminal, clock, terminal, terminal, platform::device_opener(&wakeup)};
    flashprog::Tarn tarn(host, args);
    status = tarn.run();
    failure = tarn.failure();
  } catch (const platform::TerminationRequested& t) {
    return 128 + t.signal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "TARN: %s\n", printable(e.what()).c_str());
    return 1;
  }
  // The terminal is given back by now: the reason goes where the operator sees it.
  if (status != 0) std::fprintf(stderr, "TARN: Port not initialized: %s\n", printable(failure).c_str());
  return status;
}
