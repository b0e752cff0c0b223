#include "cli/progress_rows.h"

#include "cli/printable_text.h"

namespace cli {

namespace {

constexpr long long kOffTerminalMs = 1000;

// `text` cut to `columns` characters (it is printable: one column a character).
std::string cut(const std::string& text, size_t columns) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (n++ == columns) return text.substr(0, i);
  }
  return text;
}

}  // namespace

ProgressRows::ProgressRows(size_t rows, bool terminal, int width, std::function<void(std::string_view)> write)
    : rows_(rows), terminal_(terminal), width_(width > 0 ? width : 80), write_(std::move(write)) {}

void ProgressRows::set(size_t row, std::string text) {
  if (finished_ || row >= rows_.size()) return;
  // One column short of the width: a row that fills the last column would
  // wrap on a terminal that wraps at once, and the rows would move.
  rows_[row].text = cut(printable(text), static_cast<size_t>(width_ > 1 ? width_ - 1 : 1));
}

void ProgressRows::draw(long long now_ms) {
  if (finished_ || rows_.empty()) return;
  std::string out;
  if (!terminal_) {
    for (Row& r : rows_) {
      if (r.text.empty() || r.text == r.drawn || now_ms - r.drawn_at < kOffTerminalMs) continue;
      out += r.text + "\n";
      r.drawn = r.text;
      r.drawn_at = now_ms;
    }
  } else if (!drawn_once_) {
    for (Row& r : rows_) {
      out += r.text + "\x1b[K\n";
      r.drawn = r.text;
    }
    drawn_once_ = true;
  } else {
    // The cursor is below the rows: up to the first that changed, then down
    // over the others, rewriting only those that changed.
    size_t first = 0;
    while (first < rows_.size() && rows_[first].text == rows_[first].drawn) ++first;
    if (first < rows_.size()) {
      out += "\x1b[" + std::to_string(rows_.size() - first) + "A";
      for (size_t i = first; i < rows_.size(); ++i) {
        Row& r = rows_[i];
        if (r.text != r.drawn) out += "\r" + r.text + "\x1b[K";
        out += "\n";
        r.drawn = r.text;
      }
    }
  }
  if (!out.empty()) write_(out);
}

void ProgressRows::finish() {
  if (finished_) return;
  // Off a terminal, every row as it ends, whenever it was written last.
  for (Row& r : rows_) r.drawn_at = -1'000'000;
  draw(0);
  finished_ = true;
}

}  // namespace cli
