/*
 * The constructor fills only the error text: extra arguments are ignored and device_path() stays
 * empty.
 */
#include "platform/win32/simulated_drive.h"

namespace platform {

SimulatedDrive::SimulatedDrive(const std::vector<std::string>&)
    : error_("/SIM needs Linux: the simulated drive (drivesim) runs there only; on Windows connect a drive to a COM "
             "port") {}

}  // namespace platform
