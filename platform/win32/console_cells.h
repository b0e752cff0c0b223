// The console's cells as the Windows console takes them (CHAR_INFO): the
// code page 437 glyph as one UTF-16 unit (every one of the 256 lies in the
// Basic Multilingual Plane) and the PC's attribute byte, whose colour bits
// are the console's own. Bit 7, the PC's blink, is the console's bright
// background: it is dropped, and a blinking character shows steady.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/text_grid.h"

namespace platform::win32 {

struct ConsoleCell {
  char16_t glyph = u' ';
  uint16_t attributes = 0x07;
  bool operator==(const ConsoleCell&) const = default;
};

using ConsoleCells = std::array<ConsoleCell, Console::kCols * Console::kRows>;

ConsoleCell console_cell_of(Cell c);

// Row by row from the top left, as WriteConsoleOutputW reads its buffer.
void console_cells_of(const Console& console, ConsoleCells& out);
// A grid in the console's 80 x 25 cells: what lies past it left out, the
// cells it does not reach blank; a character past the Basic Multilingual
// Plane, or not one column wide, as '?'.
void console_cells_of(const TextGrid& grid, ConsoleCells& out);

// The rectangle of cells that differ between `shown` and `wanted`, 0-based
// and inclusive; nothing when none does.
struct CellRect {
  int left, top, right, bottom;
  bool operator==(const CellRect&) const = default;
};
bool changed_rect(const ConsoleCells& shown, const ConsoleCells& wanted, CellRect& out);

}  // namespace platform::win32
