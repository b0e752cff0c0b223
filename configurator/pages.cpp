/*
 * Draws the parameter pages, the selection bar and the help on the shared screen. act_pg,
 * param_select and offset_line must agree, since rows are worked out from them; next_param updates
 * all three together before it has newpage draw. The help covers the page area, so it ends by
 * drawing the page and the bar again.
 */
#include "configurator/pages.h"

#include <iterator>

#include "platform/colours.h"
#include "platform/screen_glyphs.h"

namespace configurator {

using namespace platform::colour;

namespace {
constexpr int kBlinkingBlack = kBlack + kBlink;

// The hexadecimal column shows the 16 bits, as the value is a 16-bit word.
unsigned hex_of(int16_t v) { return static_cast<uint16_t>(v); }
}  // namespace

int Pages::read_key() {
  // Puts everything drawn so far on the display before waiting for the key.
  display_.present(console_);
  return platform::getkey(keyboard_);
}

void Pages::clear_page_area() {
  // The window confines clrscr to rows 3 to 22, so the lines above and below survive. Setting the
  // full window again makes later gotoxy calls count from the screen's corner.
  console_.window(1, 3, 80, 22);
  console_.textcolor(kLightGrey);
  console_.textbackground(kBlackBackground);
  console_.clrscr();
  console_.window(1, 1, 80, 25);
}

void Pages::newpage(int p) {
  clear_page_area();
  console_.gotoxy(36, 4);
  console_.cprintf("Pg%u", static_cast<unsigned>(p));
  for (int k = p * kPageLines; k < p * kPageLines + kPageLines; ++k) {
    // On page 2, k runs from 32 to 47 and offset_line is 27, which gives rows 5 to 20.
    console_.gotoxy(2, k - offset_line);
    const int16_t v = params_.param_value[k];
    console_.cprintf("%3u ", static_cast<unsigned>(k));
    put_glyphs(console_, params_.param_name[k]);
    // hex_of keeps a negative value to four digits: -1 shows as $FFFF, where plain sign extension
    // would give eight.
    console_.cprintf(" %6d    $%04X", v, hex_of(v));
  }
}

void Pages::next_param(int increment) {
  // The line being left is redrawn first, in the current colours and with blanks over its two
  // marks.
  console_.gotoxy(1, param_select - offset_line);
  console_.cprintf(" %3u ", static_cast<unsigned>(param_select));
  put_glyphs(console_, params_.param_name[param_select]);
  console_.cprintf(" ");

  param_select = static_cast<int16_t>(param_select + increment);
  // Leaving the page downwards lands on the next page's first line, whatever the increment: 5 + 16
  // = 21 selects 16. The last page wraps to the first, so 207 + 1 selects 0.
  if (param_select >= (act_pg + 1) * kPageLines) {
    act_pg = static_cast<int16_t>((act_pg + 1) % kPageCount);
    param_select = static_cast<int16_t>(act_pg * kPageLines);
    offset_line = static_cast<int16_t>(param_select - 5);
    newpage(act_pg);
  } else if (param_select < act_pg * kPageLines) {
    // Leaving upwards lands on the last line of the page before: 16 - 1 selects 15, and 0 - 1
    // wraps to page 12 and selects 207, with offset_line 187.
    act_pg = static_cast<int16_t>(act_pg - 1);
    if (act_pg < 0) act_pg = kPageCount - 1;
    offset_line = static_cast<int16_t>(act_pg * kPageLines - 5);
    param_select = static_cast<int16_t>(act_pg * kPageLines + kPageLines - 1);
    newpage(act_pg);
  }

  const int row = param_select - act_pg * kPageLines + 5;
  console_.textcolor(kBlinkingBlack);
  console_.textbackground(kLightGrey);
  console_.gotoxy(1, row);
  console_.cprintf(">");
  console_.textcolor(kBlack);
  console_.cprintf("%3u ", static_cast<unsigned>(param_select));
  put_glyphs(console_, params_.param_name[param_select]);
  console_.textcolor(kBlinkingBlack);
  console_.cprintf(">");
  console_.textcolor(kLightGrey);
  console_.textbackground(kBlackBackground);
}

// The parameter must be on the page shown, because its row comes from offset_line.
void Pages::display_paramvalue(int param) {
  console_.gotoxy(46, param - offset_line);
  const int16_t v = params_.param_value[param];
  console_.cprintf("%6d    $%04X", v, hex_of(v));
  params_.param_oldvalue[param] = v;
}

int Pages::help_display() {
  const char* const page1[] = {messages_.msg_hlp1, messages_.msg_hlp2,  messages_.msg_hlp3,
                               messages_.msg_hlp4, messages_.msg_hlp5,  messages_.msg_hlp6,
                               messages_.msg_hlp7, messages_.msg_hlp8,  messages_.msg_hlp9,
                               messages_.msg_hlp10, messages_.msg_hlp11, messages_.msg_hlp12};
  const char* const page2[] = {messages_.msg_hlp21, messages_.msg_hlp22, messages_.msg_hlp23,
                               messages_.msg_hlp24, messages_.msg_hlp25, messages_.msg_hlp26,
                               messages_.msg_hlp27, messages_.msg_hlp28, messages_.msg_hlp29,
                               messages_.msg_hlp30, messages_.msg_hlp31};
  auto show = [&](const char* const* lines, int n) {
    clear_page_area();
    console_.gotoxy(xy_ident[1], xy_ident[0]);
    for (int i = 0; i < n; ++i) {
      put_glyphs(console_, lines[i]);
      console_.cprintf("\r\n");
    }
    put_glyphs(console_, messages_.msg_hlp13);
    return read_key();
  };

  int key = show(page1, static_cast<int>(std::size(page1)));
  if (key == platform::key::kF1) key = show(page2, static_cast<int>(std::size(page2)));
  newpage(act_pg);
  // newpage draws plain lines only, so the bar has to be put back separately.
  next_param(0);
  return key;
}

}  // namespace configurator
