// The lines open on a program's one wait, as both backends' line services
// keep them: the list to sleep on and service, the watcher told of the
// lines that come and go (platform/line_news.h), and which lines had news
// in the last sleep. `Line` is the backend's own ServicedLine.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/line_news.h"

namespace platform {

template <class Line>
class LineRoster {
 public:
  void attach(Line& line) {
    if (std::find(lines_.begin(), lines_.end(), &line) != lines_.end()) return;
    lines_.push_back(&line);
    if (watcher_) watcher_->attached(&line);
  }

  void detach(Line& line) {
    if (std::erase(lines_, &line) == 0) return;
    std::erase(news_, static_cast<LineNews::Line>(&line));
    if (watcher_) watcher_->detached(&line);
  }

  const std::vector<Line*>& lines() const { return lines_; }
  bool empty() const { return lines_.empty(); }

  // Told of every line that attaches or detaches from now on; null: nobody.
  void set_watcher(LineNews::Watcher* watcher) { watcher_ = watcher; }

  // A sleep's service: forget the last sleep's news, then note each line
  // that has some.
  void forget_news() { news_.clear(); }
  void note_news(const Line& line) { news_.push_back(&line); }
  bool any_news() const { return !news_.empty(); }

  // Whether `line` had news in the last sleep.
  bool had_news(LineNews::Line line) const { return std::find(news_.begin(), news_.end(), line) != news_.end(); }

 private:
  std::vector<Line*> lines_;
  std::vector<LineNews::Line> news_;  // the lines that had news in the last sleep
  LineNews::Watcher* watcher_ = nullptr;
};

}  // namespace platform
