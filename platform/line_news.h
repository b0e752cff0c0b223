// What the jobs' one wait can tell of the lines it sleeps on, for jobs that
// take turns in it (platform/line_tasks.h): which lines come and go, which
// had news in its last sleep, and whether a deadline has come, so that a
// wake goes only to the jobs it concerns.
#pragma once

#include <cstdint>

namespace platform {

class LineNews {
 public:
  // A line, as an identity only.
  using Line = const void*;

  class Watcher {
   public:
    virtual ~Watcher() = default;
    // On the thread that opens or closes the line.
    virtual void attached(Line line) = 0;
    virtual void detached(Line line) = 0;
  };

  virtual ~LineNews() = default;
  // Told of every line that attaches or detaches from now on; null: nobody.
  virtual void set_watcher(Watcher* watcher) = 0;
  // Whether `line` had news in the last sleep (bytes received, bytes taken
  // by its transmitter, the line lost).
  virtual bool had_news(Line line) const = 0;
  // Whether the tick clock has reached `deadline`.
  virtual bool reached(int32_t deadline) = 0;
};

}  // namespace platform
