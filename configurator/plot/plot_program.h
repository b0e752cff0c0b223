// The plot as a program: its view kept on the grid screen, the source's
// samples taken after every wake of the one wait, and the keys:
//   Space        pause and go on (a live plot)
//   + -          the time window narrower, wider
//   Left Right   a quarter of the window back, on (a record, a paused plot);
//   PgUp PgDn    a whole window; Home End  to the first, the last sample
//   a            the value scale automatic (as at the start)
//   s S          a fixed value scale, one step wider, narrower
//   1 to 9       show or hide that trace
//   p            write the picture (SVG) of what is shown
//   q Esc        leave
// It sends the drive nothing: it only looks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configurator/plot/plot_model.h"
#include "configurator/plot/plot_screen.h"
#include "configurator/plot/sample_source.h"
#include "platform/grid_screen.h"
#include "platform/keyboard.h"
#include "platform/waiter.h"

namespace configurator::plot {

struct PlotPlatform {
  platform::Keyboard& keyboard;
  platform::Waiter& waiter;
  platform::GridScreen& screen;
  // The name the next picture is written under ("plot-20270104-203105.svg").
  std::function<std::string()> picture_name;
};

class PlotProgram {
 public:
  PlotProgram(PlotPlatform platform, SampleSource& source);

  // Until the operator leaves; the exit status (0).
  int run();
  // One pass after a wake, for a loop that is not the program's own (a
  // sampler's): the samples that came, the keys waiting. False once the
  // operator leaves.
  bool step();

  // The pictures written, as named to the operator.
  const std::vector<std::string>& pictures() const { return pictures_; }
  const PlotModel& model() const { return model_; }

 private:
  void on_key(int key);
  void write_picture();

  PlotPlatform platform_;
  SampleSource& source_;
  PlotModel model_;
  PlotScreen screen_;
  bool leaving_ = false;
  bool watching_ = false;
  std::vector<std::string> pictures_;
};

// "plot-YYYYMMDD-HHMMSS.svg" of the local time now, in the current
// directory; "-2", "-3" ... before ".svg" where one of that name is there.
std::string next_picture_name();

}  // namespace configurator::plot
