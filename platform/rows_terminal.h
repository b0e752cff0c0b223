// Standard error as the jobs over several lines draw their progress rows on
// it: whether it is a terminal on which rows are redrawn in place (the
// cursor moved up by the ANSI sequences), and its width. Windows' console
// takes those sequences once asked to, for as long as this object lives.
#pragma once

#include <memory>

namespace platform {

class RowsTerminal {
 public:
  explicit RowsTerminal(int fd);
  ~RowsTerminal();
  RowsTerminal(const RowsTerminal&) = delete;
  RowsTerminal& operator=(const RowsTerminal&) = delete;

  bool in_place() const { return in_place_; }
  int columns() const { return columns_; }  // 80 when not known

 private:
  struct Saved;  // what the system's console had before
  std::unique_ptr<Saved> saved_;
  bool in_place_ = false;
  int columns_ = 80;
};

}  // namespace platform
