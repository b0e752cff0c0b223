// The attribute bytes the programs name by their colours are the ones the
// console makes of textcolor and textbackground.
#include "platform/colours.h"

#include <gtest/gtest.h>

#include "platform/console.h"

namespace platform::colour {
namespace {

TEST(Colours, AttributeIsWhatTextcolorAndTextbackgroundMake) {
  const struct {
    int foreground, background;
    uint8_t attr;
  } cases[] = {
      {kWhite, kBlue, 0x1F},               // TARN's banner
      {kLightGrey, kBlack, 0x07},          // the message area
      {kBlack, kLightGrey, 0x70},          // title and key lines
      {kYellow, kBlack, 0x0E},             //
      {kLightGrey, kBlackBackground, 0x07},  // 8 as a background is black
      {kBlack + kBlink, kLightGrey, 0xF0},   // the selected line blinks
      {kDarkGrey, kLightGrey, 0x78},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attribute(c.foreground, c.background), c.attr) << c.foreground << " on " << c.background;
    Console con;
    con.textattr(0x00);
    con.textcolor(c.foreground);
    con.textbackground(c.background);
    EXPECT_EQ(con.gettextinfo().attribute, c.attr) << c.foreground << " on " << c.background;
  }
}

}  // namespace
}  // namespace platform::colour
