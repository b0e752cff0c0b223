/*
 * Draws the link's activity at fixed places on the console. scan_heading leaves the cursor where
 * the first mark goes, and each scan_mark carries on from where the cursor stands.
 */
#include "configurator/link_screen.h"

#include <string>

#include "platform/colours.h"
#include "platform/screen_glyphs.h"

namespace configurator {

using namespace platform::colour;

void LinkScreen::scan_heading() {
  console_.gotoxy(1, 23);
  console_.textcolor(kBlack);
  console_.textbackground(kLightGrey);
  put_glyphs(console_, messages_.msg_scan);
  console_.textcolor(kLightGrey);
  console_.textbackground(kBlackBackground);
  console_.gotoxy(5, 24);
}

void LinkScreen::scan_mark(bool answered) {
  // This branch sets no colours: it relies on the light grey on black that scan_heading and the
  // other branch leave behind.
  if (!answered) {
    put_glyphs(console_, messages_.msg_offmin);
    return;
  }
  console_.textcolor(kDarkGrey);
  console_.textbackground(kLightGrey);
  put_glyphs(console_, messages_.msg_onmin);
  console_.textcolor(kLightGrey);
  console_.textbackground(kBlackBackground);
}

void LinkScreen::echo(std::string_view seven) {
  console_.gotoxy(2, 23);
  std::string text = "*";
  text += seven;
  text += '*';
  put_stdout_glyphs(console_, text);
}

void LinkScreen::connection(bool connected) {
  const int16_t state = connected ? 1 : 0;
  if (flag_connect_ == state) return;
  // The pair is row first but gotoxy takes the column first, hence the swapped indexes.
  console_.gotoxy(xy_connect[1], xy_connect[0]);
  put_glyphs(console_, connected ? messages_.msg_connect : messages_.msg_noconnect);
  flag_connect_ = state;
}

}  // namespace configurator
