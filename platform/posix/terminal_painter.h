// Puts console cells on a real terminal, writing its escape sequences from
// its terminfo description, and keeps what the terminal shows: its cells,
// where its cursor stands and the attribute it writes with. A paint writes
// only the cells that differ, gets to each run of them the cheapest way it
// knows (a cursor address, a column address, a step right, or the cells in
// between written again), and changes the attribute only where a cell needs
// another one. The attribute in force stays from one paint to the next:
// nothing resets it behind a changed field, as a curses refresh does.
//
// Colours: 16 foregrounds where the terminal has them, 8 and bold for the
// bright ones where it has 8, reverse and bold on a monochrome one. Glyphs:
// code page 437 as UTF-8, or, on a terminal that is not UTF-8, ASCII, the
// line-drawing set where the terminal has it, and the plain letter under an
// accent. A TextGrid of the terminal's size is painted the same way, its
// characters beyond code page 437 as UTF-8, or as '?' without it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/posix/terminal_capabilities.h"
#include "platform/text_grid.h"

namespace platform {

class TerminalPainter {
 public:
  TerminalPainter(TerminalCapabilities caps, bool utf8);

  // Foreground colours shown: 16, 8, or 0 (monochrome).
  int colours() const { return colours_; }

  // The terminal's size, for the rules of its last column and row.
  void set_size(int cols, int rows);

  // Takes the screen: the alternate screen, the modes the painter relies on
  // (keypad, insert mode, margins, character sets), a cleared screen.
  void enter(std::string& out);
  // Gives it back: plain attribute, the cursor at the start of the bottom
  // row, visible cursor, the normal screen.
  void leave(std::string& out);
  // What leave() writes without the cursor move, fixed in advance for a
  // signal handler: the normal screen, plain attribute, visible cursor.
  std::string emergency_reset() const;

  // From here on the terminal's contents are unknown (a resize, the size
  // notice): the next paint clears the screen and writes every cell.
  void forget();
  // Writes what turns the terminal's rows 1..rows into those of `console`,
  // then puts the cursor where the console's is (on row `rows` at most).
  void paint(const Console& console, int rows, std::string& out);
  // Writes what turns the terminal into `grid` (cells past the terminal's
  // size left out), the cursor hidden; what the console showed is unknown
  // afterwards, and a console paint writes it all again.
  void paint(const TextGrid& grid, std::string& out);
  void bell(std::string& out);
  // Clears the screen and writes each line at its (column, row), 1-based,
  // in the terminal's own colours. The contents are unknown afterwards.
  struct Line {
    int col, row;
    std::string text;  // plain ASCII
  };
  void notice(const std::vector<Line>& lines, std::string& out);
  // Writes rows at the cursor, one after the other, each ended by CR LF:
  // for the normal screen once the program's own is left, so its cursor is
  // not known. Every cell keeps its colours but does not blink (nothing is
  // live there any more); the line ends and the end are in the plain
  // attribute, so that a scroll brings no colour and what follows is plain.
  void write_rows(const std::vector<Console::Row>& rows, std::string& out);

 private:
  // How a cell looks on this terminal; fg and bg -1 for "not known".
  struct Look {
    int fg = -1, bg = -1;
    bool bold = false, blink = false, reverse = false;
    bool operator==(const Look&) const = default;
  };
  struct Glyph {
    std::string bytes;
    bool acs = false;  // drawn from the alternate character set
  };
  Look look_of(const Cell& cell) const;
  Glyph glyph_of(const Cell& cell) const;
  Glyph glyph_of(const GridCell& cell) const;
  bool hides(uint8_t attr) const;
  void put(int col, int row, const Cell& cell, std::string& out);
  void put(int col, int row, const Look& look, const Glyph& glyph, std::string& out);
  void move_to(int col, int row, std::string& out);
  void set_look(const Look& look, std::string& out);
  void set_acs(bool on, std::string& out);
  void reset_attributes(std::string& out);
  bool shown_as_pen(int col, int row) const;
  Cell& shown(int col, int row) { return shown_[static_cast<size_t>((row - 1) * Console::kCols + (col - 1))]; }
  const Cell& shown(int col, int row) const {
    return shown_[static_cast<size_t>((row - 1) * Console::kCols + (col - 1))];
  }

  TerminalCapabilities caps_;
  bool utf8_;
  int colours_ = 0;
  bool use_setaf_ = true;  // ANSI colour numbers (setaf); otherwise the older setf order
  bool grey_for_black_ = false;  // black on black as light grey (8 colours, 64 pairs)
  std::array<char, 128> acs_map_{};  // line-drawing letter -> the terminal's character, 0 if it has none

  int term_cols_ = Console::kCols, term_rows_ = Console::kRows;
  std::array<Cell, Console::kCols * Console::kRows> shown_{};
  bool shown_valid_ = false;
  bool cursor_known_ = false;
  int cursor_col_ = 1, cursor_row_ = 1;
  bool pen_known_ = false;
  Look pen_;
  enum class Charset { kUnknown, kNormal, kLineDrawing } charset_ = Charset::kUnknown;
  TextGrid grid_shown_;
  bool grid_valid_ = false;
};

}  // namespace platform
