#include "tests/support/sim_link.h"

#include <deque>
#include <optional>

#include "platform/pacer.h"

namespace testsupport {

namespace {

constexpr int64_t kNsPerUs = 1000;

// Nanoseconds of a number of PC timer ticks (65536 / 1193182 s each).
int64_t ticks_to_ns(int64_t ticks) {
  return static_cast<int64_t>(static_cast<__int128>(ticks) * 65536 * 1'000'000'000 / 1'193'182);
}

bool frame_8n1(const platform::LineSettings& s) { return s.parity == 'n' && s.data_bits == 8 && s.stop_bits == 1; }

bool settings_valid(const platform::LineSettings& s) {
  return s.baud > 0 && (s.parity == 'n' || s.parity == 'e' || s.parity == 'o') && s.data_bits >= 5 &&
         s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2);
}

}  // namespace

class SimLinkPort;

// The line itself: both directions, the drive, and the port that is open.
// The program's side is serviced where a real line is, from the host's wait
// (pump): its transmitter takes bytes from the transmit source once their
// frames are over, a burst at a time, by the platform's pacer.
struct SimLinkCore {
  SimLinkCore(platform::ManualTickClock& c, drivesim::DriveOptions options)
      : clock(c), drive(std::move(options), 0), last_tick(c.now()), up(platform::frame_time_ns(baud)) {
    drive.set_line_speed(baud);
  }

  struct Stamped {
    uint8_t byte;
    int64_t at_ns;  // program to drive: when it arrives; drive to program: when it could start
  };

  platform::ManualTickClock& clock;
  drivesim::Drive drive;
  int32_t last_tick;
  int64_t elapsed_ticks = 0;
  long baud = 9600;

  SimLinkPort* port = nullptr;  // the open port, if any

  // Program to drive: the transmitter's schedule and the bytes it has put
  // on the line, each arriving when its frame ends.
  platform::Pacer up;
  std::deque<Stamped> to_drive;

  // Drive to program.
  std::deque<Stamped> to_program;
  int64_t down_free_ns = 0;

  std::string by_program, by_drive;
  std::vector<size_t> program_frames;  // the frames the program queued, as they went
  size_t frame_left = 0;               // bytes of the frame under way still to go
  std::function<uint8_t(uint8_t)> drive_output_filter;

  int64_t now_ns() {
    int32_t t = clock.now();
    auto step = static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(last_tick));
    if (step > 0) elapsed_ticks += step;
    if (step >= 0) last_tick = t;
    return ticks_to_ns(elapsed_ticks);
  }

  bool transmit(int64_t now);
  bool pump();
  void detach_port();
};

class SimLinkPort : public platform::SerialPort {
 public:
  explicit SimLinkPort(SimLinkCore* link) : link_(link) {}
  ~SimLinkPort() override { close(); }

  void set_receive_handler(ReceiveHandler handler) override { receive_ = std::move(handler); }
  void set_transmit_source(platform::TransmitSource* source) override { source_ = source; }

  void kick_transmitter() override {
    if (open()) link_->up.start(link_->now_ns());
  }

  bool configure(const platform::LineSettings& settings) override {
    if (!open() || !settings_valid(settings)) return false;
    link_->baud = settings.baud;
    link_->up.set_frame_ns(platform::frame_time_ns(settings.baud));
    link_->drive.set_line_speed(settings.baud, frame_8n1(settings));
    return true;
  }

  platform::LineErrors take_line_errors() override { return {}; }

  bool lost() const override { return lost_; }
  std::string lost_reason() const override { return lost_ ? "the simulated drive hung up" : ""; }

  void close() override {
    if (link_ && link_->port == this) link_->detach_port();
    link_ = nullptr;
    receive_ = nullptr;
    source_ = nullptr;
  }

 private:
  friend struct SimLinkCore;
  friend class SimLink;
  bool open() const { return link_ && !lost_; }

  SimLinkCore* link_;
  ReceiveHandler receive_;
  platform::TransmitSource* source_ = nullptr;
  bool lost_ = false;
};

void SimLinkCore::detach_port() {
  port = nullptr;
  up.stop();
  // What was on its way to the program is lost with the port.
  to_program.clear();
}

// The transmit interrupt: the bytes whose frames are over by `now`, once a
// burst is, each arriving at the drive when its own frame ended.
bool SimLinkCore::transmit(int64_t now) {
  platform::TransmitSource* source = port ? port->source_ : nullptr;
  if (!source || !up.running()) return false;
  const size_t waiting = source->waiting();
  if (waiting == 0) {
    up.stop();
    return false;
  }
  // No catching up: the host services the line once a tick, and owes it
  // every frame of that tick.
  const size_t n = up.due(now, waiting);
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    if (frame_left == 0 && (frame_left = source->frame_length(0)) > 0) program_frames.push_back(frame_left);
    if (frame_left > 0) --frame_left;
    const uint8_t b = source->take();
    by_program.push_back(static_cast<char>(b));
    to_drive.push_back({b, up.next_begin() + static_cast<int64_t>(i + 1) * up.frame_ns()});
  }
  up.sent(n);
  if (source->waiting() == 0) up.stop();
  return true;
}

bool SimLinkCore::pump() {
  const int64_t now = now_ns();
  bool woke = transmit(now);
  for (;;) {
    // -1: nothing due yet (a plain value: optional trips a false
    // maybe-uninitialized warning in sanitizer builds).
    int64_t arrival = -1, down = -1;
    if (!to_drive.empty() && to_drive.front().at_ns <= now) arrival = to_drive.front().at_ns;
    if (auto due = drive.next_output_due(); due && *due * kNsPerUs <= now) down = *due * kNsPerUs;
    if (arrival < 0 && down < 0) break;
    if (arrival >= 0 && (down < 0 || arrival <= down)) {
      drive.receive(to_drive.front().byte, arrival / kNsPerUs);
      to_drive.pop_front();
    } else {
      std::string bytes = drive.take_output(down / kNsPerUs);
      if (drive_output_filter)
        for (char& c : bytes) c = static_cast<char>(drive_output_filter(static_cast<uint8_t>(c)));
      by_drive += bytes;
      for (char c : bytes) to_program.push_back({static_cast<uint8_t>(c), down});
    }
  }
  drive.advance(now / kNsPerUs);

  if (drive.hung_up()) {
    to_drive.clear();
    to_program.clear();
    up.stop();
    if (port && !port->lost_) {
      port->lost_ = true;
      woke = true;
    }
    return woke;
  }

  const int64_t bt = platform::frame_time_ns(baud);
  while (!to_program.empty()) {
    const int64_t start = std::max(down_free_ns, to_program.front().at_ns);
    if (start + bt > now) break;
    down_free_ns = start + bt;
    const uint8_t b = to_program.front().byte;
    to_program.pop_front();
    if (port && port->receive_) {
      port->receive_(b);
      woke = true;
    }
  }
  return woke;
}

struct SimLink::Impl {
  Impl(platform::ManualTickClock& clock, drivesim::DriveOptions options) : core(clock, std::move(options)) {}
  SimLinkCore core;
};

SimLink::SimLink(platform::ManualTickClock& clock, drivesim::DriveOptions options)
    : impl_(std::make_unique<Impl>(clock, std::move(options))) {}

SimLink::~SimLink() {
  // A port that outlives the line only goes quiet.
  if (SimLinkPort* p = impl_->core.port) {
    impl_->core.detach_port();
    p->link_ = nullptr;
  }
}

platform::SerialOpener SimLink::opener() {
  SimLinkCore* impl = &impl_->core;
  return [impl](const std::string& path, const platform::LineSettings& settings) -> platform::OpenResult {
    platform::OpenResult result;
    impl->pump();
    if (impl->port) {
      result.error = path + ": device busy (the simulated line is already open)";
      return result;
    }
    if (impl->drive.hung_up()) {
      result.error = path + ": no such device (the simulated drive hung up)";
      return result;
    }
    auto port = std::make_unique<SimLinkPort>(impl);
    impl->port = port.get();
    if (!port->configure(settings)) {
      port->close();
      result.error = path + ": line settings refused";
      return result;
    }
    result.port = std::move(port);
    return result;
  };
}

drivesim::Drive& SimLink::drive() { return impl_->core.drive; }

bool SimLink::pump() { return impl_->core.pump(); }

void SimLink::set_drive_output_filter(std::function<uint8_t(uint8_t)> filter) {
  impl_->core.drive_output_filter = std::move(filter);
}

const std::string& SimLink::sent_by_program() const { return impl_->core.by_program; }

const std::vector<size_t>& SimLink::frames_by_program() const { return impl_->core.program_frames; }

const std::string& SimLink::sent_by_drive() const { return impl_->core.by_drive; }

}  // namespace testsupport
