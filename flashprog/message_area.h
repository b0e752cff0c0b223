// TARN's message area, rows 8 to the last row the terminal shows, under the
// fixed banner: it scrolls by deleting row 8, and long outside text is
// broken into rows. It only shows.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/display.h"

namespace flashprog {

class MessageArea {
 public:
  MessageArea(platform::Console& console, platform::Display& display) : con_(console), display_(display) {}

  // Ends the screen's window on the last row the terminal shows.
  void fit_to_screen();
  // On the window's last two rows, row 8 goes and the rows below move up.
  void rollscreen();
  // A message from the cursor on: outside text shows as glyphs, and rows
  // are broken before column 80 and scrolled with rollscreen, so that no
  // length of text can push the banner off the screen. Ends with "\n\r".
  void say(std::string_view text);

 private:
  platform::Console& con_;
  platform::Display& display_;
};

}  // namespace flashprog
