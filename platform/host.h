// What a program is given of the machine it runs on. The real terminal and
// devices in use, the test host and a simulated line in whole-program tests.
#pragma once

#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/serial_opener.h"
#include "platform/tick_clock.h"
#include "platform/waiter.h"

namespace platform {

struct Host {
  Console& console;
  Keyboard& keyboard;
  TickClock& clock;
  Waiter& waiter;
  Display& display;
  SerialOpener open_serial;
};

}  // namespace platform
