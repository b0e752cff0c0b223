// One progress row per line on standard error, redrawn in place on a
// terminal (the cursor moved up over the rows and each rewritten, nothing
// else touched); elsewhere a row is written as a line of its own only when
// its text changes and at most once a second per row, so that a log stays
// short. Rows never wrap: they are cut to the width given.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class ProgressRows {
 public:
  // `write` takes the bytes for standard error; `terminal`: whether it is
  // one; `width`: its columns (80 when not known).
  ProgressRows(size_t rows, bool terminal, int width, std::function<void(std::string_view)> write);

  // Sets row `row`'s text; drawn at the next draw().
  void set(size_t row, std::string text);
  // Draws what changed; `now_ms` is a monotonic time in milliseconds, for
  // the once-a-second rule off a terminal.
  void draw(long long now_ms);
  // The last draw, with every row as it ends; the cursor left below the
  // rows. Nothing is drawn after it.
  void finish();

 private:
  struct Row {
    std::string text, drawn;
    long long drawn_at = -1'000'000;
  };
  std::vector<Row> rows_;
  bool terminal_;
  int width_;
  std::function<void(std::string_view)> write_;
  bool drawn_once_ = false, finished_ = false;
};

}  // namespace cli
