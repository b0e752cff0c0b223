#include "configurator/status_page.h"

#include <cstdint>

#include "platform/colours.h"
#include "platform/screen_glyphs.h"

namespace configurator {

void StatusPage::display_status() {
  console_.window(1, 5, 80, 22);
  console_.textcolor(platform::colour::kLightGrey);
  console_.textbackground(platform::colour::kBlackBackground);
  console_.clrscr();
  console_.window(1, 1, 80, 25);

  // Rows 3 and 4 are written over the page number and the blank row, not cleared.
  const char* const lines[] = {
      messages_.msg_stat1,  messages_.msg_stat2,  messages_.msg_stat3,  messages_.msg_stat4,
      messages_.msg_stat5,  messages_.msg_stat6,  messages_.msg_stat7,  messages_.msg_stat8,
      messages_.msg_stat9,  messages_.msg_stat10, messages_.msg_stat11, messages_.msg_stat12,
      messages_.msg_stat13, messages_.msg_stat14, messages_.msg_stat15, messages_.msg_stat16,
      messages_.msg_stat17, messages_.msg_stat18, messages_.msg_stat19,
  };
  console_.gotoxy(1, 3);
  // The first text lands on row 3 and each line break goes one row down, so msg_stat3 is on row 5
  // and msg_stat19 on row 21; the fixed rows in draw_bits and display_status_values rely on this.
  for (const char* line : lines) {
    put_glyphs(console_, line);
    console_.cprintf("\r\n");
  }
  put_glyphs(console_, messages_.msg_stat20);

  // The complement differs in every bit, so the next pass draws every field.
  for (int p : {kTurns, kResolver, kStatus, kAlarm, kSpeed})
    params_.param_oldvalue[p] = static_cast<int16_t>(~params_.param_value[p]);
}

void StatusPage::draw_bits(int param, int column) {
  const uint16_t now = static_cast<uint16_t>(params_.param_value[param]);
  const uint16_t before = static_cast<uint16_t>(params_.param_oldvalue[param]);
  if (now == before) return;
  const uint16_t changed = now ^ before;
  params_.param_oldvalue[param] = params_.param_value[param];
  for (int b = 0; b < 16; ++b) {
    if (!(changed & (1u << b))) continue;
    // Bit 0 is on row 5, bit 15 on row 20. Going from 0x0001 to 0x0009 leaves 0x0008 in `changed`,
    // so only row 8 is written.
    console_.gotoxy(column, 5 + b);
    put_glyphs(console_, (now & (1u << b)) ? messages_.msg_on : messages_.msg_off);
  }
}

void StatusPage::draw_hex(int param, int column, int row) {
  if (params_.param_value[param] == params_.param_oldvalue[param]) return;
  params_.param_oldvalue[param] = params_.param_value[param];
  console_.gotoxy(column, row);
  console_.cprintf("%4X", static_cast<unsigned>(static_cast<uint16_t>(params_.param_value[param])));
  // The blank that ends the field, where the cell is not one already: once
  // it is, writing it again changes nothing on the screen and only moves the
  // cursor over it, which costs the terminal a byte every update.
  const platform::TextInfo at = console_.gettextinfo();
  const platform::Cell blank{' ', at.attribute};
  if (!(console_.cell(at.winleft + column + 3, at.wintop + row - 1) == blank)) console_.cprintf(" ");
}

void StatusPage::display_status_values() {
  draw_bits(kStatus, 37);
  draw_bits(kAlarm, 74);
  draw_hex(kTurns, 16, 21);
  draw_hex(kResolver, 37, 21);
  if (params_.param_value[kSpeed] != params_.param_oldvalue[kSpeed]) {
    params_.param_oldvalue[kSpeed] = params_.param_value[kSpeed];
    console_.gotoxy(15, 22);
    console_.cprintf("%5d", params_.param_value[kSpeed]);
  }
}

}  // namespace configurator
