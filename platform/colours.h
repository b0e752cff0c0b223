// The colour numbers of the PC's text screen as textcolor, textbackground and
// textattr take them, for both programs.
#pragma once

#include <cstdint>

namespace platform::colour {

inline constexpr int kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6,
                     kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11,
                     kLightRed = 12, kLightMagenta = 13, kYellow = 14, kWhite = 15;
// Added to a foreground colour: the character blinks.
inline constexpr int kBlink = 128;
// A background keeps only the low three bits of its number, so the 8 that
// 4700U passes to textbackground is black.
inline constexpr int kBlackBackground = kDarkGrey;

// The attribute byte of a foreground and a background colour (blink bit of
// the foreground included).
constexpr uint8_t attribute(int foreground, int background) {
  return static_cast<uint8_t>(((background & 0x07) << 4) | (foreground & 0x8F));
}

}  // namespace platform::colour
