/*
 * Opens a pseudo-terminal pair with a raw slave side and keeps only the master, non-blocking, plus
 * the path by which the slave can be opened again.
 */
#include "platform/posix/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace platform {

PseudoTerminal::PseudoTerminal() {
  int master = -1, slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  master_ = master;
  slave_path_ = name;
}

PseudoTerminal::~PseudoTerminal() {
  release_slave();
  if (master_ >= 0) close(master_);
}

// On Linux a master read fails with EIO once no slave is open; holding one prevents that. Repeated
// calls keep the same descriptor, and O_NOCTTY stops it becoming the controlling terminal.
void PseudoTerminal::hold_slave_open() {
  if (held_slave_ < 0) held_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void PseudoTerminal::release_slave() {
  if (held_slave_ >= 0) close(held_slave_);
  held_slave_ = -1;
}

}  // namespace platform
