#include "platform/posix/terminal_painter.h"

#include <algorithm>
#include <utility>

#include "platform/cp437.h"

namespace platform {

namespace {

// DOS colour numbers to ANSI ones (red and blue swap places).
constexpr int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A glyph for a terminal that is not UTF-8: ASCII as it is, else a letter of
// the line-drawing set with the ASCII to show where the terminal lacks it.
struct Fallback {
  char acs;    // 0: none
  char ascii;
};

Fallback fallback_of(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return {0, static_cast<char>(ch)};
  switch (ch) {
    case 0xB3: case 0xBA: return {'x', '|'};
    case 0xC4: case 0xCD: return {'q', '-'};
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return {'l', '+'};
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return {'k', '+'};
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return {'m', '+'};
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return {'j', '+'};
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return {'t', '+'};
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return {'u', '+'};
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return {'w', '+'};
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return {'v', '+'};
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return {'n', '+'};
    case 0xB0: case 0xB1: case 0xB2: return {'a', ':'};
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return {'0', '#'};
    case 0xF8: return {'f', '\''};
    case 0xF1: return {'g', '#'};
    case 0xFE: case 0x07: case 0xF9: case 0xFA: return {'~', 'o'};
    case 0x18: return {'-', '^'};
    case 0x19: return {'.', 'v'};
    case 0x1A: case 0x10: return {'+', '>'};
    case 0x1B: case 0x11: return {',', '<'};
    case 0xF2: return {'z', '>'};
    case 0xF3: return {'y', '<'};
    case 0xE3: return {'{', '*'};
    case 0x9C: return {'}', 'f'};
    case 0x04: return {'`', '+'};
    default: break;
  }
  const char32_t u = cp437::to_unicode(ch);
  if (u >= 0xC0 && u <= 0xFF) {
    static constexpr char kBase[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
    return {0, kBase[u - 0xC0]};
  }
  if (u == 0xA0 || u == 0x20) return {0, ' '};
  return {0, '?'};
}

}  // namespace

TerminalPainter::TerminalPainter(TerminalCapabilities caps, bool utf8) : caps_(std::move(caps)), utf8_(utf8) {
  const bool ansi = !caps_.setaf.empty() && !caps_.setab.empty();
  const bool old = !caps_.setf.empty() && !caps_.setb.empty();
  use_setaf_ = ansi || !old;
  if (ansi || old) colours_ = caps_.colors >= 16 ? 16 : caps_.colors >= 8 ? 8 : 0;
  grey_for_black_ = colours_ == 8 && caps_.pairs < 8 * 8 + 1;
  if (!caps_.smacs.empty())
    for (size_t i = 0; i + 1 < caps_.acsc.size(); i += 2) {
      const auto letter = static_cast<unsigned char>(caps_.acsc[i]);
      if (letter < acs_map_.size()) acs_map_[letter] = caps_.acsc[i + 1];
    }
}

void TerminalPainter::set_size(int cols, int rows) {
  term_cols_ = cols;
  term_rows_ = rows;
}

void TerminalPainter::enter(std::string& out) {
  out += caps_.smcup;
  out += caps_.rmkx;  // keys as the key decoder reads them
  out += caps_.rmir;
  out += caps_.smam;  // the margins the last-column rules assume
  out += caps_.enacs;
  out += caps_.cnorm;
  out += caps_.sgr0;
  out += caps_.clear;
  forget();
}

void TerminalPainter::leave(std::string& out) {
  reset_attributes(out);
  if (charset_ != Charset::kNormal) out += caps_.rmacs;
  out += expand(caps_.cup, term_rows_ - 1, 0);
  out += caps_.cnorm;
  out += caps_.rmcup;
  forget();
}

std::string TerminalPainter::emergency_reset() const { return caps_.rmcup + caps_.sgr0 + caps_.rmacs + caps_.cnorm; }

void TerminalPainter::forget() {
  shown_valid_ = false;
  grid_valid_ = false;
  cursor_known_ = false;
  pen_known_ = false;
  charset_ = Charset::kUnknown;
}

void TerminalPainter::bell(std::string& out) { out += caps_.bel.empty() ? caps_.flash : caps_.bel; }

void TerminalPainter::notice(const std::vector<Line>& lines, std::string& out) {
  reset_attributes(out);
  if (charset_ != Charset::kNormal) out += caps_.rmacs;
  out += caps_.clear;
  for (const Line& l : lines) {
    out += expand(caps_.cup, l.row - 1, l.col - 1);
    out += l.text;
  }
  out += caps_.home.empty() ? expand(caps_.cup, 0, 0) : caps_.home;
  forget();
}

void TerminalPainter::write_rows(const std::vector<Console::Row>& rows, std::string& out) {
  // On a terminal of 80 columns that wraps at once from its last one, that
  // cell is written with the margins off, or not at all.
  const bool wraps = term_cols_ <= Console::kCols && caps_.am && !caps_.xenl;
  const bool margins_off = !caps_.rmam.empty() && !caps_.smam.empty();
  for (const Console::Row& row : rows) {
    for (int c = 1; c <= Console::kCols; ++c) {
      const Cell& cell = row[static_cast<size_t>(c - 1)];
      const bool wrapping = c == Console::kCols && wraps;
      if (wrapping && !margins_off) break;
      Look look = look_of(cell);
      look.blink = false;
      set_look(look, out);
      const Glyph g = glyph_of(cell);
      if (!utf8_) set_acs(g.acs, out);
      if (wrapping) out += caps_.rmam;
      out += g.bytes;
      if (wrapping) out += caps_.smam;
    }
    if (!(pen_known_ && pen_ == Look{})) reset_attributes(out);
    out += "\r\n";
  }
  if (charset_ == Charset::kLineDrawing) out += caps_.rmacs;
  forget();
}

TerminalPainter::Look TerminalPainter::look_of(const Cell& cell) const {
  const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
  Look l;
  l.blink = (cell.attr & 0x80) && !caps_.blink.empty();
  if (colours_ == 16) {
    l.fg = fg;
    l.bg = bg;
  } else if (colours_ == 8) {
    l.fg = fg & 7;
    l.bg = bg;
    l.bold = (fg & 8) && !caps_.bold.empty();
    // Terminals of 64 colour pairs have always shown black and dark grey on
    // black here as light grey (a blank for black): keep them so.
    if (grey_for_black_ && l.fg == 0 && l.bg == 0) {
      l.fg = 7;
      l.bold = false;
    }
  } else {
    l.reverse = bg != 0 && !caps_.rev.empty();
    l.bold = (fg & 8) && !caps_.bold.empty();
  }
  return l;
}

// Without colours a character in its own background's colour would show;
// so would black on black drawn as grey.
bool TerminalPainter::hides(uint8_t attr) const {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  return (colours_ == 0 && fg == bg) || (grey_for_black_ && fg == 0 && bg == 0);
}

TerminalPainter::Glyph TerminalPainter::glyph_of(const Cell& cell) const {
  const uint8_t ch = hides(cell.attr) ? ' ' : cell.ch;
  Glyph g;
  if (utf8_) {
    cp437::append_utf8(g.bytes, cp437::to_unicode(ch));
    return g;
  }
  const Fallback f = fallback_of(ch);
  const char mapped = f.acs ? acs_map_[static_cast<unsigned char>(f.acs)] : 0;
  if (mapped) {
    g.bytes = std::string(1, mapped);
    g.acs = true;
  } else {
    g.bytes = std::string(1, f.ascii);
  }
  return g;
}

void TerminalPainter::reset_attributes(std::string& out) {
  out += caps_.sgr0;
  pen_ = Look{};
  pen_known_ = true;
  // Most descriptions leave the line-drawing set in sgr0; trust it only when it says so.
  if (!caps_.rmacs.empty() && caps_.sgr0.find(caps_.rmacs) != std::string::npos) charset_ = Charset::kNormal;
}

void TerminalPainter::set_look(const Look& look, std::string& out) {
  if (pen_known_ && pen_ == look) return;
  // Bold, blink and reverse are only ever switched off all at once.
  if (!pen_known_ || (pen_.bold && !look.bold) || (pen_.blink && !look.blink) || (pen_.reverse && !look.reverse))
    reset_attributes(out);
  if (look.bold && !pen_.bold) out += caps_.bold;
  if (look.blink && !pen_.blink) out += caps_.blink;
  if (look.reverse && !pen_.reverse) out += caps_.rev;
  if (colours_) {
    auto number = [&](int dos) { return use_setaf_ ? kAnsiOfDos[dos & 7] + (dos & 8) : dos; };
    if (look.fg != pen_.fg) out += expand(use_setaf_ ? caps_.setaf : caps_.setf, number(look.fg));
    if (look.bg != pen_.bg) out += expand(use_setaf_ ? caps_.setab : caps_.setb, number(look.bg));
  }
  pen_ = look;
  pen_known_ = true;
}

void TerminalPainter::set_acs(bool on, std::string& out) {
  const Charset want = on ? Charset::kLineDrawing : Charset::kNormal;
  if (charset_ == want) return;
  out += on ? caps_.smacs : caps_.rmacs;
  charset_ = want;
}

// Whether writing the cell at (col, row) again would change nothing but
// the cursor: what it shows is known, and it is drawn as the pen draws now.
bool TerminalPainter::shown_as_pen(int col, int row) const {
  if (!shown_valid_ || !pen_known_) return false;
  const Cell& c = shown(col, row);
  if (!(look_of(c) == pen_)) return false;
  if (utf8_) return true;  // no character sets in play
  const bool acs = glyph_of(c).acs;
  return charset_ == (acs ? Charset::kLineDrawing : Charset::kNormal);
}

void TerminalPainter::move_to(int col, int row, std::string& out) {
  if (cursor_known_ && cursor_col_ == col && cursor_row_ == row) return;
  // Moving in standout mode is unsafe where the description says so.
  if (!caps_.msgr && pen_known_ && (pen_.bold || pen_.blink || pen_.reverse)) reset_attributes(out);
  std::string best = (col == 1 && row == 1 && !caps_.home.empty()) ? caps_.home : expand(caps_.cup, row - 1, col - 1);
  if (cursor_known_ && cursor_row_ == row) {
    if (!caps_.hpa.empty()) {
      std::string s = expand(caps_.hpa, col - 1);
      if (s.size() < best.size()) best = std::move(s);
    }
    if (col > cursor_col_) {
      const int n = col - cursor_col_;
      if (!caps_.cuf.empty()) {
        std::string s = expand(caps_.cuf, n);
        if (s.size() < best.size()) best = std::move(s);
      }
      if (!caps_.cuf1.empty() && static_cast<size_t>(n) * caps_.cuf1.size() < best.size()) {
        std::string s;
        for (int i = 0; i < n; ++i) s += caps_.cuf1;
        best = std::move(s);
      }
      // The cells in between written again, when they cost less.
      std::string again;
      bool can = true;
      for (int c = cursor_col_; c < col && can && again.size() < best.size(); ++c) {
        can = shown_as_pen(c, row);
        if (can) again += glyph_of(shown(c, row)).bytes;
      }
      if (can && again.size() < best.size()) best = std::move(again);
    }
  }
  out += best;
  cursor_known_ = true;
  cursor_col_ = col;
  cursor_row_ = row;
}

void TerminalPainter::put(int col, int row, const Cell& cell, std::string& out) {
  put(col, row, look_of(cell), glyph_of(cell), out);
}

void TerminalPainter::put(int col, int row, const Look& look, const Glyph& g, std::string& out) {
  const bool last_col = col == term_cols_;
  // Where the terminal scrolls on a character in its last cell and cannot
  // wait at the margin, that cell is written with the margins off, or not at all.
  const bool scrolls = last_col && row == term_rows_ && caps_.am && !caps_.xenl;
  if (scrolls && (caps_.rmam.empty() || caps_.smam.empty())) return;
  move_to(col, row, out);
  set_look(look, out);
  if (!utf8_) set_acs(g.acs, out);
  if (scrolls) out += caps_.rmam;
  out += g.bytes;
  if (scrolls) out += caps_.smam;
  // In the last column the cursor waits at the margin or has wrapped: not known.
  if (last_col)
    cursor_known_ = false;
  else
    ++cursor_col_;
}

void TerminalPainter::paint(const Console& console, int rows, std::string& out) {
  rows = std::clamp(rows, 1, Console::kRows);
  if (!shown_valid_) {
    if (!pen_known_) reset_attributes(out);
    out += caps_.clear;
    cursor_known_ = true;
    cursor_col_ = cursor_row_ = 1;
  }
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= Console::kCols; ++c) {
      const Cell& cell = console.cell(c, r);
      if (shown_valid_ && shown(c, r) == cell) continue;
      put(c, r, cell, out);
      shown(c, r) = cell;
    }
  }
  shown_valid_ = true;
  move_to(console.cursor_col(), std::min(console.cursor_row(), rows), out);
}

}  // namespace platform
