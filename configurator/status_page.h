// The status page of the selected drive: the sixteen status and alarm bits as
// ON/OFF and three live numbers. Only fields whose value changed are written,
// so the page does not flicker while the status cycle reads it over and over.
#pragma once

#include "configurator/tables.h"
#include "platform/console.h"

namespace configurator {

class StatusPage {
 public:
  // Parameters behind the page.
  static constexpr int kTurns = 52;
  static constexpr int kStatus = 64;
  static constexpr int kAlarm = 65;
  static constexpr int kSpeed = 68;
  static constexpr int kResolver = 69;

  StatusPage(platform::Console& console, ParamTable& params, const Messages& messages)
      : console_(console), params_(params), messages_(messages) {}

  // Fixed text of the page; marks every field as changed.
  void display_status();
  // Writes the fields whose value differs from the one last drawn.
  void display_status_values();

 private:
  void draw_bits(int param, int column);
  void draw_hex(int param, int column, int row);

  platform::Console& console_;
  ParamTable& params_;
  const Messages& messages_;
};

}  // namespace configurator
