// "/SIM": a simulated drive for a program to talk to without hardware. It is
// the drivesim program found beside the running executable, started on a
// link in a private temporary directory and stopped again with the object.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

class SimulatedDrive {
 public:
  // Starts drivesim with `extra_args` (e.g. "--monitor"); on failure
  // ok() is false and error() says why.
  explicit SimulatedDrive(const std::vector<std::string>& extra_args = {});
  ~SimulatedDrive();  // SIGTERM, then waits for it and removes the directory
  SimulatedDrive(const SimulatedDrive&) = delete;
  SimulatedDrive& operator=(const SimulatedDrive&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  // The device path to open: the link drivesim made.
  const std::string& device_path() const { return link_; }

 private:
  pid_t pid_ = -1;
  std::string dir_, link_, error_;
};

}  // namespace platform
