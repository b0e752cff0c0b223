// The thirteen parameter pages of sixteen lines, the selection bar with its
// blinking marks, the redraw of one value and the two help screens. Keeps the
// page state from which the main loop decides what to read from the drive.
#pragma once

#include <cstdint>

#include "configurator/tables.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace configurator {

inline constexpr int kPageCount = 13;
inline constexpr int kPageLines = 16;

class Pages {
 public:
  Pages(platform::Console& console, platform::Keyboard& keyboard, platform::Display& display,
        ParamTable& params, const Messages& messages)
      : console_(console), keyboard_(keyboard), display_(display), params_(params), messages_(messages) {}

  // Draws page `p`; rows come from offset_line, which callers keep at p * 16 - 5.
  void newpage(int p);
  // Moves the selection by `increment` lines (-16, -1, 0, 1, 16), changing
  // and drawing the page when it leaves the one shown; 0 only redraws the bar.
  void next_param(int increment);
  // Redraws the value of `param` on its row and records it as shown.
  void display_paramvalue(int param);
  // Help page 1, page 2 on F1, then the parameter page again. Returns the
  // key that closed the help.
  int help_display();

  int16_t act_pg = 0;        // page shown, 0..12
  int16_t param_select = 0;  // selected parameter, always on act_pg after a move
  int16_t offset_line = -5;  // screen row of parameter k is k - offset_line
  // Start of the help text, row first.
  static constexpr int16_t xy_ident[2] = {5, 2};

 private:
  void clear_page_area();
  int read_key();

  platform::Console& console_;
  platform::Keyboard& keyboard_;
  platform::Display& display_;
  ParamTable& params_;
  const Messages& messages_;
};

}  // namespace configurator
