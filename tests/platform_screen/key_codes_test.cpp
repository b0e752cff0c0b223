// Every named key is the code the PC gives that key: its ASCII code, or 256
// plus the scan code of the BIOS for an extended key.
#include "platform/key_codes.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace platform::key {
namespace {

TEST(KeyCodes, NamesAreThePcsCodes) {
  const struct {
    const char* name;
    int code;
    uint16_t bios;  // bioskey(0): scan code high, ASCII low
  } cases[] = {
      {"Ctrl-A", kCtrlA, 0x1E01},     {"Backspace", kBackspace, 0x0E08}, {"Tab", kTab, 0x0F09},
      {"Enter", kEnter, 0x1C0D},      {"Ctrl-P", kCtrlP, 0x1910},        {"Esc", kEsc, 0x011B},
      {"Ctrl-Backspace", kAsciiDelete, 0x0E7F},
      {"Shift-Tab", kShiftTab, 0x0F00}, {"F1", kF1, 0x3B00},             {"F2", kF2, 0x3C00},
      {"F3", kF3, 0x3D00},            {"F4", kF4, 0x3E00},               {"F5", kF5, 0x3F00},
      {"F6", kF6, 0x4000},            {"F7", kF7, 0x4100},               {"F8", kF8, 0x4200},
      {"F9", kF9, 0x4300},            {"F10", kF10, 0x4400},             {"Shift-F1", kShiftF1, 0x5400},
      {"Ctrl-F1", kCtrlF1, 0x5E00},   {"Ctrl-F5", kCtrlF5, 0x6200},      {"Alt-F1", kAltF1, 0x6800},
      {"Alt-F5", kAltF5, 0x6C00},     {"Alt-F6", kAltF6, 0x6D00},        {"Alt-F7", kAltF7, 0x6E00},
      {"Alt-F10", kAltF10, 0x7100},   {"Home", kHome, 0x4700},           {"Up", kUp, 0x4800},
      {"PgUp", kPgUp, 0x4900},        {"Left", kLeft, 0x4B00},           {"Right", kRight, 0x4D00},
      {"End", kEnd, 0x4F00},          {"Down", kDown, 0x5000},           {"PgDn", kPgDn, 0x5100},
      {"Ins", kIns, 0x5200},          {"Del", kDel, 0x5300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bios_value_of_code(c.code), c.bios) << c.name;
    EXPECT_EQ(code_of_bios_value(c.bios), c.code) << c.name;
  }
}

}  // namespace
}  // namespace platform::key
