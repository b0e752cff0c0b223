// "/SIM" on Windows: the simulated drive (drivesim) runs on Linux only, on a
// pseudo-terminal, which Windows has not. The object says so, plainly.
#pragma once

#include <string>
#include <vector>

namespace platform {

class SimulatedDrive {
 public:
  explicit SimulatedDrive(const std::vector<std::string>& extra_args = {});
  SimulatedDrive(const SimulatedDrive&) = delete;
  SimulatedDrive& operator=(const SimulatedDrive&) = delete;

  bool ok() const { return false; }
  const std::string& error() const { return error_; }
  const std::string& device_path() const { return path_; }

 private:
  std::string error_, path_;
};

}  // namespace platform
