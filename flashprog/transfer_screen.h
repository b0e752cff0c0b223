// What "T" and "C" show of a run over the file, on the row the run began:
// the line counter, the block counter, and the error of a record that stops
// the run. It only shows.
#pragma once

#include <string>

#include "flashprog/hex_record.h"
#include "flashprog/message_area.h"
#include "platform/console.h"

namespace flashprog {

class TransferScreen {
 public:
  TransferScreen(platform::Console& console, MessageArea& area, const std::string& filename, int cur_line)
      : con_(console), area_(area), filename_(filename), cur_line_(cur_line) {}

  void line_counted(int rec_count);
  void bloc_counted(int bloc_count);
  void record_fault(const RecordFault& fault, int line);

 private:
  platform::Console& con_;
  MessageArea& area_;
  const std::string& filename_;
  int cur_line_;
};

}  // namespace flashprog
