// The keys both programs name, by key code: the ASCII code of a key, or 256
// plus its scan code for an extended key (one whose ASCII code is 0). TARN
// looks only at the ASCII code, so its keys are all below 256.
#pragma once

namespace platform::key {

// ASCII codes.
inline constexpr int kCtrlA = 1, kBackspace = 8, kTab = 9, kEnter = 13, kCtrlP = 16, kEsc = 27;
// The byte of Ctrl-Backspace, which many terminals send for Backspace.
inline constexpr int kAsciiDelete = 127;

// Extended keys.
inline constexpr int kShiftTab = 271;
inline constexpr int kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF6 = 320, kF7 = 321, kF8 = 322,
                     kF9 = 323, kF10 = 324;
inline constexpr int kShiftF1 = 340;  // Shift-F1..F10: 340..349
inline constexpr int kCtrlF1 = 350;   // Ctrl-F1..F10: 350..359
inline constexpr int kCtrlF5 = 354;
inline constexpr int kAltF1 = 360;    // Alt-F1..F10: 360..369
inline constexpr int kAltF5 = 364, kAltF6 = 365, kAltF7 = 366, kAltF10 = 369;
inline constexpr int kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333;
inline constexpr int kEnd = 335, kDown = 336, kPgDn = 337, kIns = 338, kDel = 339;

}  // namespace platform::key
