// A program of its own on a line, for the tests of exclusive use across
// processes and users:
//   line_holder pty        makes a pseudo-terminal, prints its line's path
//                          and keeps the far end open until stdin ends;
//   line_holder hold PATH  opens the line, prints "held" (or "refused" and
//                          the reason) and keeps it until stdin ends;
//   line_holder open PATH  opens the line, prints "opened" (or "refused" and
//                          the reason) and ends.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/posix/line_service.h"
#include "platform/posix/pty.h"
#include "platform/posix/serial_port.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void wait_for_end_of_stdin() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "pty" && argc == 2) {
      platform::PseudoTerminal pty;
      say(pty.slave_path());
      wait_for_end_of_stdin();
      return 0;
    }
    if ((mode == "hold" || mode == "open") && argc == 3) {
      platform::LineService lines;  // nobody serves it: the line is only held
      platform::OpenResult r = platform::open_serial_port(argv[2], {}, lines);
      if (!r.port) {
        say("refused " + r.error);
        return 0;
      }
      say(mode == "hold" ? "held" : "opened");
      if (mode == "hold") wait_for_end_of_stdin();
      return 0;
    }
  } catch (const std::exception& e) {
    say(std::string("failed ") + e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: line_holder pty | hold PATH | open PATH\n");
  return 2;
}
