// An in-process serial line to a simulated drive, for whole-program tests:
// the program's port and the drive meet here, and bytes move at the line
// rate of the tick clock's time as the test host advances it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivesim/drive.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"

namespace testsupport {

class SimLink {
 public:
  SimLink(platform::ManualTickClock& clock, drivesim::DriveOptions options);
  ~SimLink();

  // Opens the simulated line whatever the path; a second open while the
  // first is still open is refused like a busy device.
  platform::SerialOpener opener();

  drivesim::Drive& drive();

  // Moves the bytes that the line carries up to the clock's current tick in
  // both directions and runs the drive's own timing. True when bytes reached
  // the program. Install as TestHost::on_pump.
  bool pump();

  // Rewrites each byte the drive sends before it goes on the line (a drive
  // that computes its checksum otherwise, say); called in sending order.
  void set_drive_output_filter(std::function<uint8_t(uint8_t)> filter);

  // Every byte the program has put on the line so far, and every byte the drive sent.
  const std::string& sent_by_program() const;
  // The length of each frame the program queued (platform::TransmitSource::frame_length),
  // in the order its bytes went on the line.
  const std::vector<size_t>& frames_by_program() const;
  const std::string& sent_by_drive() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
