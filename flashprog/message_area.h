// TARN's message area, rows 8 to the last row the terminal shows, under the
// fixed banner. It is the console's window, so that text running past its
// last row scrolls the area alone; rollscreen scrolls it by deleting its
// first row, and long outside text is broken into rows. It only shows.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/display.h"

namespace flashprog {

class MessageArea {
 public:
  // The screen row the area begins on, under the banner's seven.
  static constexpr int kTopRow = 8;

  MessageArea(platform::Console& console, platform::Display& display) : con_(console), display_(display) {}

  // Makes the area the console's window, ending on the last row the
  // terminal shows. Cursor rows are the area's from here on: row 1 is
  // screen row 8.
  void fit_to_screen();
  // On the area's last two rows, its first row goes and the rows below move up.
  void rollscreen();
  // A message from the cursor on: outside text shows as glyphs, and rows
  // are broken before column 80 and scrolled with rollscreen. Ends with "\n\r".
  void say(std::string_view text);

  // For the banner above the area: `draw` runs with the window over the
  // whole screen (screen coordinates), then the area is the window again,
  // the cursor on the cell where `draw` left it, or at the area's top if
  // that is above it.
  template <class Draw>
  void on_whole_screen(Draw&& draw) {
    fit_to_screen();
    const int bottom = con_.gettextinfo().winbottom;
    const int col = con_.cursor_col(), row = con_.cursor_row();
    con_.window(1, 1, platform::Console::kCols, bottom);
    con_.gotoxy(col, row);
    draw();
    const int new_col = con_.cursor_col(), new_row = con_.cursor_row();
    con_.window(1, kTopRow, platform::Console::kCols, bottom);
    con_.gotoxy(new_col, new_row - kTopRow + 1);
  }

 private:
  platform::Console& con_;
  platform::Display& display_;
};

}  // namespace flashprog
