// Keys of the Windows console (KEY_EVENT_RECORD, from ReadConsoleInputW) as
// the PC's BIOS gave them to bioskey(0): scan code in the high byte, ASCII
// code in the low byte, 0 there for an extended key. The console reports
// virtual-key codes with Shift, Ctrl and Alt, so every combination of the
// function and cursor keys is told apart without guessing at escape
// sequences; what the BIOS had no code for gives no key.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::win32 {

// dwControlKeyState bits, as wincon.h has them.
inline constexpr uint32_t kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004, kLeftCtrl = 0x0008,
                          kShift = 0x0010, kNumLock = 0x0020, kCapsLock = 0x0080, kEnhanced = 0x0100;

// What ReadConsoleInputW reports of a key event.
struct ConsoleKeyEvent {
  bool down = true;
  uint16_t virtual_key = 0;
  uint16_t scan = 0;      // the keyboard's scan code
  char16_t unicode = 0;   // the character it types, 0 for none
  uint32_t state = 0;     // dwControlKeyState
};

// The bioskey(0) value of one press; nothing for a release, a modifier key
// alone or a combination the BIOS did not report.
std::optional<uint16_t> bios_key_of(const ConsoleKeyEvent& e);

}  // namespace platform::win32
