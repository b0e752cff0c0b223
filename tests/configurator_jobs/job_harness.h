// A job run in-process against the simulated drive: the test host's clock
// and wait, the simulated line, and the job's two output streams kept; or
// against several simulated drives, one per line, on the same clock.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "configurator/config_file.h"
#include "configurator/jobs/jobs.h"
#include "configurator/jobs/wall_clock.h"
#include "configurator/tables.h"
#include "drivesim/drive.h"
#include "platform/console.h"
#include "tests/support/sim_link.h"
#include "tests/support/test_host.h"

namespace cfgjobs_test {

inline drivesim::DriveOptions drive_with_axes(std::vector<int> axes) {
  drivesim::DriveOptions o;
  o.axes = std::move(axes);
  return o;
}

// The wall clock of a job run here: a fixed moment (2027-01-04 20:31:05.123456
// UTC) and the test host's time since, in a zone an hour east of UTC.
class HostWallClock : public configurator::jobs::WallClock {
 public:
  static constexpr int64_t kStartUs = 1'799'094'665'123'456;
  static constexpr int kOffsetS = 3600;
  explicit HostWallClock(platform::MicrosecondClock& clock) : clock_(clock) {}
  int64_t now_us() override { return kStartUs + clock_.now_us(); }
  int utc_offset_s(int64_t) override { return kOffsetS; }

 private:
  platform::MicrosecondClock& clock_;
};

class JobHarness {
 public:
  explicit JobHarness(drivesim::DriveOptions options = {}) : sim_(host_.clock, std::move(options)) {
    host_.on_pump = [this] { return sim_.pump(); };
  }

  // `on_terminal`: standard error is a terminal, where the progress line
  // goes; `waiter` in place of the host's own.
  int run(const std::vector<std::string>& args, bool on_terminal = false, platform::Waiter* waiter = nullptr) {
    out_.str("");
    err_.str("");
    configurator::jobs::JobEnvironment env{sim_.opener(), host_.clock, fine_clock ? *fine_clock : host_,
                                           waiter ? *waiter : host_, out_, err_, on_terminal, &wall_};
    return configurator::jobs::run_jobs(args, env);
  }
  platform::MicrosecondClock* fine_clock = nullptr;  // set: the seconds measured on it, not the host's

  drivesim::Drive& drive() { return sim_.drive(); }
  testsupport::SimLink& sim() { return sim_; }
  testsupport::TestHost& host() { return host_; }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  testsupport::TestHost host_;
  testsupport::SimLink sim_;
  HostWallClock wall_{host_};
  std::ostringstream out_, err_;
};

// Several simulated lines, each with a drive of its own, all serviced in the
// test host's one wait; a line is opened by its device, /dev/sim/NAME.
class LinesHarness {
 public:
  struct Line {
    std::string name;
    drivesim::DriveOptions drive;
  };
  explicit LinesHarness(const std::vector<Line>& lines) {
    for (const Line& l : lines) sims_.emplace(device(l.name), std::make_unique<testsupport::SimLink>(host_.clock, l.drive));
    host_.on_pump = [this] {
      bool news = false;
      for (auto& [path, sim] : sims_) news = sim->pump() || news;
      return news;
    };
  }

  static std::string device(const std::string& name) { return "/dev/sim/" + name; }

  // `on_terminal`: standard error is a terminal that moves its cursor.
  int run(const std::vector<std::string>& args, bool on_terminal = false, platform::Waiter* waiter = nullptr) {
    out_.str("");
    err_.str("");
    platform::SerialOpener open = [this](const std::string& path, const platform::LineSettings& settings) {
      const auto sim = sims_.find(path);
      if (sim != sims_.end()) return sim->second->opener()(path, settings);
      platform::OpenResult none;
      none.error = path + ": no such device";
      return none;
    };
    configurator::jobs::JobEnvironment env{open, host_.clock, host_, waiter ? *waiter : host_, out_, err_, on_terminal};
    env.rows_in_place = on_terminal;
    return configurator::jobs::run_jobs(args, env);
  }

  drivesim::Drive& drive(const std::string& name) { return sims_.at(device(name))->drive(); }
  testsupport::SimLink& sim(const std::string& name) { return *sims_.at(device(name)); }
  testsupport::TestHost& host() { return host_; }
  std::string out() const { return out_.str(); }
  std::string err() const { return err_.str(); }

 private:
  testsupport::TestHost host_;
  std::map<std::string, std::unique_ptr<testsupport::SimLink>> sims_;
  std::ostringstream out_, err_;
};

// What F6 writes after a full read of `axis` (parameters 0..95 as the drive
// holds them) with `title` typed at its prompt: the interactive program's
// own writer, run here as F6 runs it.
inline std::string f6_file(drivesim::Drive& drive, int axis, const std::string& path, const std::string& title) {
  platform::Console console;
  configurator::ParamTable params;
  params.start_up();
  for (int p = 0; p < configurator::kBulkCount; ++p) params.param_value[p] = drive.param(axis, p);
  configurator::Messages messages;
  configurator::TextBuffer name = "", line = "";
  std::snprintf(name, sizeof name, "%s", path.c_str());
  configurator::ConfigFile file(console, params, messages, name, line);
  file.write_config([&](char* s, const char*, int) {
    std::snprintf(s, configurator::kTextBufferSize, "%s", title.c_str());
    return 1;
  });
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The orders the program sent, frame by frame (STX .. checksum).
inline std::vector<std::string> frames_of(const std::string& bytes) {
  std::vector<std::string> frames;
  for (size_t i = 0; i < bytes.size();) {
    const size_t etx = bytes.find('\x03', i);
    if (etx == std::string::npos) break;
    frames.push_back(bytes.substr(i, etx + 2 - i));
    i = etx + 2;
  }
  return frames;
}

// What the drive's answers say, changed on their way to the program: `say`
// is given each answer's parameter and how many answers for it came before,
// and may have the answer name another parameter or value, its checksum made
// right again (a change no check of one answer can see) unless it is to be
// wrong.
struct Said {
  int param;
  int16_t value;
  bool bad_checksum = false;
};
using SayInstead = std::function<std::optional<Said>(int param, int nth)>;

inline void rewrite_answers(JobHarness& h, SayInstead say) {
  struct State {
    size_t pos = 0;
    uint8_t sum = 0;
    std::optional<Said> said;
    std::map<int, int> seen;
  };
  auto s = std::make_shared<State>();
  h.sim().set_drive_output_filter([s, say = std::move(say)](uint8_t b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const size_t at = s->pos++ % 10;
    if (at == 0) s->sum = 0;
    if (at == 3) {
      const int p = b - 0x30;
      s->said = say(p, s->seen[p]++);
    }
    if (s->said) {
      const auto v = static_cast<uint16_t>(s->said->value);
      if (at == 3) b = static_cast<uint8_t>(0x30 + s->said->param);
      if (at >= 4 && at <= 7) b = static_cast<uint8_t>(kHex[(v >> (4 * (7 - at))) & 0xF]);
      if (at == 9) b = s->said->bad_checksum ? static_cast<uint8_t>(s->sum ^ 0x40) : s->sum;
    }
    if (at < 9) s->sum ^= b;
    return b;
  });
}

}  // namespace cfgjobs_test
