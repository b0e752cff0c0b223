// drivesim's side of a pseudo-terminal: creates the line and the symbolic
// link to it, moves bytes between the line and the Drive, paces the
// replies at the line rate and follows the speed the program sets.
#pragma once

#include <signal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "drivesim/drive.h"
#include "drivesim/options.h"
#include "platform/line_trace.h"
#include "platform/pacer.h"
#include "platform/posix/pty.h"

namespace drivesim {

class LinkServer {
 public:
  // `log` gets one line per event of the line (opened, hung up, back);
  // `trace`, if any, every byte in and out and the line's settings.
  LinkServer(const ProgramOptions& options, Drive& drive, std::ostream& log, platform::LineTrace* trace);
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // Called after each ST, so that the EEPROM reaches the disk at once.
  std::function<void()> on_eeprom_stored;

  // Opens the first line; throws std::runtime_error when that fails.
  void start();
  // Serves until one of `signals` (blocked by the caller) arrives.
  void run(const sigset_t& signals);

 private:
  void open_line();
  void close_line();
  void place_link(const std::string& target);
  void remove_link();
  void follow_line_speed();
  void read_line(int64_t now_ns);
  void write_line(int64_t now_ns);
  // The line as the program on the far end set it (the master shows the
  // slave's settings).
  std::optional<platform::LineSettings> line_settings() const;
  int64_t now_ns() const;
  int64_t byte_ns() const;

  ProgramOptions options_;
  Drive& drive_;
  std::ostream& log_;
  platform::LineTrace* const trace_;
  int64_t start_ns_;
  std::unique_ptr<platform::PseudoTerminal> pty_;
  std::string pending_;  // replies not yet written, paced by pacer_
  platform::Pacer pacer_;
  bool want_pollout_ = false;
  int64_t quiet_until_ns_ = 0;   // the master is left alone after an error until then
  int64_t reopen_at_ns_ = 0;     // next try to bring a lost line back
  uint64_t eeprom_writes_seen_ = 0;
};

}  // namespace drivesim
