#include "tests/support/sim_link.h"

#include <deque>
#include <optional>

namespace testsupport {

namespace {

constexpr int64_t kNsPerUs = 1000;

// Nanoseconds of a number of PC timer ticks (65536 / 1193182 s each).
int64_t ticks_to_ns(int64_t ticks) {
  return static_cast<int64_t>(static_cast<__int128>(ticks) * 65536 * 1'000'000'000 / 1'193'182);
}

int64_t byte_ns(long baud) { return baud > 0 ? 10'000'000'000LL / baud : 0; }

bool frame_8n1(const platform::LineSettings& s) { return s.parity == 'n' && s.data_bits == 8 && s.stop_bits == 1; }

bool settings_valid(const platform::LineSettings& s) {
  return s.baud > 0 && (s.parity == 'n' || s.parity == 'e' || s.parity == 'o') && s.data_bits >= 5 &&
         s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2);
}

}  // namespace

class SimLinkPort;

// The line itself: both directions, the drive, and the port that is open.
struct SimLinkCore {
  SimLinkCore(platform::ManualTickClock& c, drivesim::DriveOptions options)
      : clock(c), drive(std::move(options), 0), last_tick(c.now()) {
    drive.set_line_speed(baud);
  }

  struct Stamped {
    uint8_t byte;
    int64_t ready_ns;  // when it could start on the line
  };

  platform::ManualTickClock& clock;
  drivesim::Drive drive;
  int32_t last_tick;
  int64_t elapsed_ticks = 0;
  long baud = 9600;

  SimLinkPort* port = nullptr;  // the open port, if any

  // Program to drive: bytes put on the line by send_byte, the transmitter
  // pulling from the transmit source, and the byte being sent.
  std::deque<Stamped> to_drive;
  bool kicked = false;
  int64_t kicked_ns = 0;
  int64_t up_free_ns = 0;
  std::optional<std::pair<uint8_t, int64_t>> up_in_flight;  // byte, arrival

  // Drive to program.
  std::deque<Stamped> to_program;
  int64_t down_free_ns = 0;

  std::string by_program, by_drive;
  std::function<uint8_t(uint8_t)> drive_output_filter;

  int64_t now_ns() {
    int32_t t = clock.now();
    auto step = static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(last_tick));
    if (step > 0) elapsed_ticks += step;
    if (step >= 0) last_tick = t;
    return ticks_to_ns(elapsed_ticks);
  }

  std::optional<int64_t> next_up_arrival(int64_t now);
  bool pump();
  void detach_port();
};

class SimLinkPort : public platform::SerialPort {
 public:
  explicit SimLinkPort(SimLinkCore* link) : link_(link) {}
  ~SimLinkPort() override { close(); }

  void set_receive_handler(ReceiveHandler handler) override { receive_ = std::move(handler); }
  void set_transmit_source(TransmitSource source) override { source_ = std::move(source); }

  void kick_transmitter() override {
    if (!open() || link_->kicked) return;
    link_->kicked = true;
    link_->kicked_ns = link_->now_ns();
  }

  // The test host's clock stands still here: the byte goes on the line at
  // once and the drive sees it at the next pump.
  void send_byte(uint8_t b) override {
    if (!open()) return;
    link_->to_drive.push_back({b, link_->now_ns()});
    link_->by_program.push_back(static_cast<char>(b));
  }

  bool configure(const platform::LineSettings& settings) override {
    if (!open() || !settings_valid(settings)) return false;
    link_->baud = settings.baud;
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
  TransmitSource source_;
  bool lost_ = false;
};

void SimLinkCore::detach_port() {
  port = nullptr;
  kicked = false;
  // What was on its way to the program is lost with the port.
  to_program.clear();
}

std::optional<int64_t> SimLinkCore::next_up_arrival(int64_t now) {
  if (up_in_flight) return up_in_flight->second;
  const int64_t bt = byte_ns(baud);
  if (!to_drive.empty()) {
    const int64_t start = std::max(up_free_ns, to_drive.front().ready_ns);
    if (start > now) return std::nullopt;
    up_in_flight = {{to_drive.front().byte, start + bt}};
    to_drive.pop_front();
  } else if (kicked && port && port->source_) {
    const int64_t start = std::max(up_free_ns, kicked_ns);
    if (start > now) return std::nullopt;
    std::optional<uint8_t> b = port->source_();
    if (!b) {
      kicked = false;
      return std::nullopt;
    }
    by_program.push_back(static_cast<char>(*b));
    up_in_flight = {{*b, start + bt}};
  } else {
    return std::nullopt;
  }
  up_free_ns = up_in_flight->second;
  return up_in_flight->second;
}

bool SimLinkCore::pump() {
  const int64_t now = now_ns();
  bool woke = false;
  for (;;) {
    std::optional<int64_t> up = next_up_arrival(now);
    if (up && *up > now) up.reset();
    // -1: nothing of the drive's is due yet (a plain value: optional trips a false
    // maybe-uninitialized warning in sanitizer builds).
    int64_t down = -1;
    if (auto due = drive.next_output_due(); due && *due * kNsPerUs <= now) down = *due * kNsPerUs;
    if (!up && down < 0) break;
    if (up && (down < 0 || *up <= down)) {
      drive.receive(up_in_flight->first, *up / kNsPerUs);
      up_in_flight.reset();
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
    up_in_flight.reset();
    to_program.clear();
    kicked = false;
    if (port && !port->lost_) {
      port->lost_ = true;
      woke = true;
    }
    return woke;
  }

  const int64_t bt = byte_ns(baud);
  while (!to_program.empty()) {
    const int64_t start = std::max(down_free_ns, to_program.front().ready_ns);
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

const std::string& SimLink::sent_by_drive() const { return impl_->core.by_drive; }

}  // namespace testsupport
