// A screen that shows a TextGrid of its own size (the terminal's, any from
// 80 x 24 up; the Windows console's 80 x 25): what a full-screen view that
// is not the 80x25 console draws on. The view is asked to draw whenever the
// screen shows it, at the size there is.
#pragma once

#include "platform/text_grid.h"

namespace platform {

// Which characters beyond ASCII the screen shows surely.
enum class GridGlyphs {
  kBraille,  // Unicode: braille patterns, box drawing, blocks (a UTF-8 terminal)
  kBlocks,   // box drawing and the half and full blocks of code page 437 (the Windows console's fonts)
  kAscii,    // ASCII alone (a terminal without UTF-8)
};

class GridView {
 public:
  virtual ~GridView() = default;
  // Draws into `grid`, which has the screen's size and holds what the view
  // drew last time (blank after a change of size).
  virtual void draw(TextGrid& grid) = 0;
};

class GridScreen {
 public:
  virtual ~GridScreen() = default;
  // The view to keep shown: drawn and shown before every sleep and after a
  // resize, in place of any console.
  virtual void watch(GridView& view) = 0;
  virtual GridGlyphs glyphs() const = 0;
};

}  // namespace platform
