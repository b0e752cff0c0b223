// "/SIM": a simulated drive for a program to talk to without hardware. It is
// the drivesim program found beside the running executable, started on a
// link of a name of its own in the temporary directory and stopped again
// with the object. The link is all it leaves on disk, and drivesim removes
// it as it ends, which it does when this program dies in any way.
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
  ~SimulatedDrive();  // SIGTERM, then waits for it; the link goes with it
  SimulatedDrive(const SimulatedDrive&) = delete;
  SimulatedDrive& operator=(const SimulatedDrive&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }
  // The device path to open: the link drivesim made.
  const std::string& device_path() const { return link_; }

 private:
  pid_t pid_ = -1;
  int log_fd_ = -1;  // drivesim's output, in memory only
  std::string link_, error_;
};

}  // namespace platform
