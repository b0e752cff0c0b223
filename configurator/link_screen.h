// What the conversation with the drives shows, drawn from what the drive
// link reports: the axis scan's heading (row 23) and its marks (row 24 from
// column 5), the echo of each answer taken while offline (row 23 from column
// 2), and the connection indicator (row 2, column 20).
#pragma once

#include <cstdint>
#include <string_view>

#include "configurator/tables.h"
#include "platform/console.h"

namespace configurator {

class LinkScreen {
 public:
  static constexpr int16_t xy_connect[2] = {2, 20};  // row first

  LinkScreen(platform::Console& console, const Messages& messages) : console_(console), messages_(messages) {}

  // The heading of axes 1 to 15, black on light grey; the marks follow from
  // column 5 of row 24, in light grey on black.
  void scan_heading();
  // The next axis's mark, five columns: " on  " dark grey on light grey, or " off ".
  void scan_mark(bool answered);
  // The seven characters of an answer between two asterisks, through plain
  // output (the cells keep their attributes).
  void echo(std::string_view seven);
  // "connected  " or "no connect ", drawn only when it changes; the first
  // call always draws.
  void connection(bool connected);

  // 1 "connected  " shown, 0 "no connect " shown, 3 nothing shown yet.
  int16_t flag_connect() const { return flag_connect_; }

 private:
  platform::Console& console_;
  const Messages& messages_;
  int16_t flag_connect_ = 3;
};

}  // namespace configurator
