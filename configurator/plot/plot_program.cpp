/*
 * Joins a source of samples, the plot's model and its view to the keyboard. Each step() first
 * takes the source's samples into the model, then handles the waiting keys, which change the
 * model, write a picture or leave. run() repeats steps with a wait between them; a caller with a
 * loop of its own calls step() instead and stops when it returns false.
 */
#include "configurator/plot/plot_program.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "configurator/plot/svg_writer.h"
#include "configurator/plot/trace_styles.h"
#include "platform/key_codes.h"
#include "platform/native.h"

namespace configurator::plot {

namespace {

// The terminal is raw, so Ctrl-C comes as a key: on the plot, which only
// looks, it leaves as q does.
constexpr int kCtrlC = 0x03;

// What the picture's name was written as, to tell the operator where it went.
std::string full_path(const std::string& name) {
  // If the path cannot be made absolute, the name is reported as it was given.
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(name, ec);
  return ec ? name : p.string();
}

}  // namespace

PlotProgram::PlotProgram(PlotPlatform platform, SampleSource& source)
    : platform_(std::move(platform)),
      source_(source),
      model_(source.subject()),
      screen_(model_, platform_.screen.glyphs()) {}

// The step comes before the wait, so the view is handed to the screen and waiting samples are
// taken before the first sleep. The deadline is asked anew for each wait.
int PlotProgram::run() {
  while (step()) platform_.waiter.wait(source_.deadline());
  return 0;
}

bool PlotProgram::step() {
  if (!watching_) {
    platform_.screen.watch(screen_);
    watching_ = true;
  }
  // Samples go first, so that a key acts on the newest ones. Keys queued behind a leave key stay
  // unread.
  source_.deliver(model_);
  while (!leaving_ && platform_.keyboard.peek() != 0) on_key(platform::getkey(platform_.keyboard));
  return !leaving_;
}

void PlotProgram::on_key(int key) {
  namespace k = platform::key;
  screen_.set_message("");  // a message stands until the next key
  switch (key) {
    case ' ':
      if (model_.subject().live) {
        model_.set_paused(!model_.paused());
        // The source is told after the model has switched, so it gets the new state. For a record,
        // Space only clears the message.
        source_.pause(model_.paused());
      }
      break;
    case '+': case '=': model_.zoom(+1); break;
    case '-': case '_': model_.zoom(-1); break;
    case k::kLeft: model_.scroll(-1); break;
    case k::kRight: model_.scroll(+1); break;
    case k::kPgUp: model_.scroll(-4); break;
    case k::kPgDn: model_.scroll(+4); break;
    case k::kHome: model_.to_first(); break;
    case k::kEnd: model_.to_last(); break;
    case 'a': case 'A': model_.set_automatic_scale(); break;
    case 's': model_.widen_scale(); break;
    case 'S': model_.narrow_scale(); break;
    case 'p': case 'P': write_picture(); break;
    case 'q': case 'Q': case k::kEsc: case kCtrlC: leaving_ = true; break;
    default:
      // Key 1 is trace 0; the model ignores numbers past its last trace.
      if (key >= '1' && key <= '9') model_.toggle(static_cast<size_t>(key - '1'));
      break;
  }
}

void PlotProgram::write_picture() {
  if (model_.series().empty()) {
    screen_.set_message("no picture: no sample yet");
    return;
  }
  const std::string name = platform_.picture_name();
  std::string written;
  const std::string why = write_svg_file(name, svg_of(model_), &written);
  if (!why.empty()) {
    screen_.set_message("picture not written to " + name + ": " + why);
    return;
  }
  const std::string where = full_path(written);
  // Reached only after a successful write, so the list given to the operator at the end names no
  // failed picture.
  pictures_.push_back(where);
  screen_.set_message("picture written to " + where);
}

std::string next_picture_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  platform::local_time(now, local);
  char stem[32];
  std::strftime(stem, sizeof stem, "plot-%Y%m%d-%H%M%S", &local);
  std::string name = std::string(stem) + ".svg";
  std::error_code ec;
  // If plot-20270104-203105.svg is there, plot-20270104-203105-2.svg is tried next, and so on. An
  // error in the check counts as "not there" and ends the search with the name at hand.
  for (int n = 2; std::filesystem::exists(name, ec) && n < 1000; ++n) name = std::string(stem) + "-" + std::to_string(n) + ".svg";
  return name;
}

}  // namespace configurator::plot
