/*
 * Cuts the bytes of one serial line into frames, hands each to the axes it addresses and queues
 * their replies with the time they are due. Calls that bring a time go through clock_to first, so
 * hang-ups, alarms, boot windows and motors are up to date before a byte is judged or a reply
 * handed out. The units share the parser, the fault generator and the output queue, while
 * parameters, flash and mode belong to each unit.
 */
#include "drivesim/drive.h"

#include <algorithm>
#include <stdexcept>

namespace drivesim {

// One axis on the line. Application and monitor both live as long as the unit, so the flash
// outlasts a reset; mode only picks which of them gets the frames.
struct Drive::Unit {
  enum class Mode { kApplication, kBooting, kMonitor };

  Unit(int a, int64_t now_us) : axis(a), app(a, now_us), monitor(a) {}

  int axis;
  Application app;
  FlashMonitor monitor;
  Mode mode = Mode::kApplication;
  int64_t boot_until_us = 0;
  // Kept apart from mode: entering the monitor leaves the window open until its time is up, so a
  // repeated MR is still answered.
  bool boot_window_open = false;

  void boot(int64_t now_us, int64_t window_us) {
    mode = Mode::kBooting;
    boot_until_us = now_us + window_us;
    boot_window_open = true;
  }
};

// The later initialisers read options_ because the parameter has been moved from by then, so
// options_ has to stay declared before them.
Drive::Drive(DriveOptions options, int64_t start_us)
    : options_(std::move(options)),
      start_us_(start_us),
      now_us_(start_us),
      line_baud_(options_.baud ? options_.baud : 9600),
      faults_(options_.faults) {
  if (options_.axes.empty()) throw std::invalid_argument("a drive needs at least one axis");
  for (int axis : options_.axes) {
    if (axis < 1 || axis > 15) throw std::invalid_argument("axis addresses are 1 to 15");
    if (std::count(options_.axes.begin(), options_.axes.end(), axis) > 1)
      throw std::invalid_argument("axis given twice");
    units_.push_back(std::make_unique<Unit>(axis, start_us));
    if (options_.start_in_monitor) units_.back()->mode = Unit::Mode::kMonitor;
  }
  pending_alarms_ = options_.alarms;
  // Stable, so alarms set for the same time are raised in the order given.
  std::stable_sort(pending_alarms_.begin(), pending_alarms_.end(),
                   [](const AlarmEvent& a, const AlarmEvent& b) { return a.at_us < b.at_us; });
  clock_to(start_us);
}

Drive::~Drive() = default;

Drive::Unit& Drive::unit(int axis) {
  for (auto& u : units_)
    if (u->axis == axis) return *u;
  throw std::out_of_range("axis " + std::to_string(axis) + " is not simulated");
}

const Drive::Unit& Drive::unit(int axis) const { return const_cast<Drive*>(this)->unit(axis); }

bool Drive::has_axis(int axis) const {
  return std::any_of(units_.begin(), units_.end(), [&](const auto& u) { return u->axis == axis; });
}

bool Drive::line_matches() const { return line_8n1_ && (options_.baud == 0 || options_.baud == line_baud_); }

void Drive::set_line_speed(long baud, bool frame_8n1) {
  line_baud_ = baud;
  line_8n1_ = frame_8n1;
}

// A time before the latest one seen is replaced by that one. Option times count from the start:
// with start_us_ at 1000, an alarm set for 500 is raised once the clock reaches 1500.
void Drive::clock_to(int64_t now_us) {
  now_us_ = std::max(now_us_, now_us);
  const bool gone = faults_.hung_up_at(now_us_ - start_us_);
  // Only the moment of going away discards waiting replies and a half-read frame, so neither turns
  // up when the line comes back.
  if (gone && !hung_up_) {
    output_.clear();
    parser_.reset();
  }
  hung_up_ = gone;
  while (!pending_alarms_.empty() && pending_alarms_.front().at_us + start_us_ <= now_us_) {
    const AlarmEvent e = pending_alarms_.front();
    pending_alarms_.erase(pending_alarms_.begin());
    for (auto& u : units_)
      if (e.axis == 0 || e.axis == u->axis) u->app.raise_alarms(static_cast<uint16_t>(1u << (e.bit & 15)), now_us_);
  }
  for (auto& u : units_) {
    if (u->boot_window_open && now_us_ >= u->boot_until_us) {
      u->boot_window_open = false;
      if (u->mode == Unit::Mode::kBooting) u->mode = Unit::Mode::kApplication;
    }
    u->app.advance(now_us_);
  }
}

void Drive::advance(int64_t now_us) { clock_to(now_us); }

void Drive::receive(uint8_t byte, int64_t now_us) {
  clock_to(now_us);
  if (hung_up_) return;
  if (!line_matches()) {
    // Every byte reaches the drive as a framing error, so no order does; the
    // drive's transmitter still puts noise on the line, a byte for each.
    parser_.feed(faults_.garble(byte));
    // Goes straight to queue, past send, so the drop, delay and corruption rates leave this noise
    // alone.
    queue(now_us_ + options_.latency_us, std::string(1, static_cast<char>(faults_.garble(byte))));
    return;
  }
  LineEvent event = parser_.feed(byte);
  if (event.kind == LineEvent::kFrame)
    handle_frame(event.frame);
  else if (event.kind == LineEvent::kMonitorRequest)
    handle_monitor_request();
}

void Drive::handle_frame(const Frame& frame) {
  if (frame.body.empty()) return;
  const char address = frame.body[0];
  const std::string_view order = std::string_view(frame.body).substr(1);
  for (auto& u : units_) {
    // Also serves as the leave to answer: the application obeys a broadcast but returns no reply
    // to it.
    const bool own = address == address_char(u->axis);
    if (!own && address != address_char(0)) continue;
    switch (u->mode) {
      case Unit::Mode::kBooting:
        break;
      case Unit::Mode::kApplication:
        // A damaged frame ends here for the application; the monitor is handed the checksum result
        // instead, as it answers a damaged block frame with NAK.
        if (!frame.checksum_ok) break;
        // Caught before Application::order sees it, which would reset the parameters but cannot
        // open the boot window.
        if (order == "CH") {
          u->app.reset(now_us_);
          u->boot(now_us_, options_.boot_window_us);
        } else if (auto answer = u->app.order(order, own, now_us_)) {
          send(std::move(*answer));
        }
        break;
      case Unit::Mode::kMonitor: {
        auto result = u->monitor.order(order, frame.checksum_ok, faults_);
        if (result.reply) send(std::move(*result.reply));
        if (result.effect == FlashMonitor::Effect::kLeave) {
          u->mode = Unit::Mode::kApplication;
        } else if (result.effect == FlashMonitor::Effect::kReset) {
          u->app.reset(now_us_);
          u->boot(now_us_, options_.boot_window_us);
        }
        break;
      }
    }
  }
}

// MR carries no address, so each unit with an open window answers: two booting axes send two ACK
// bytes.
void Drive::handle_monitor_request() {
  for (auto& u : units_) {
    if (!u->boot_window_open) continue;
    u->mode = Unit::Mode::kMonitor;
    send(std::string(1, static_cast<char>(kAck)));
  }
}

void Drive::send(std::string bytes) {
  if (faults_.drop_reply()) return;
  int64_t due = now_us_ + options_.latency_us;
  if (faults_.delay_reply()) due += faults_.late_by_us();
  faults_.corrupt(bytes);
  if (!line_matches())
    for (char& c : bytes) c = static_cast<char>(faults_.garble(static_cast<uint8_t>(c)));
  queue(due, std::move(bytes));
}

// Keeps output_ sorted by due time, which take_output relies on. With a reply waiting for 251000,
// a new one due at 6000 is moved to 251000 and its bytes join the waiting entry.
void Drive::queue(int64_t due_us, std::string bytes) {
  // Replies leave one after the other: none overtakes a late one.
  if (!output_.empty()) due_us = std::max(due_us, output_.back().due_us);
  if (!output_.empty() && output_.back().due_us == due_us)
    output_.back().bytes += bytes;
  else
    output_.push_back({due_us, std::move(bytes)});
}

std::string Drive::take_output(int64_t now_us) {
  // The clock runs first, so a hang-up reached by now_us discards waiting replies before they can
  // be taken.
  clock_to(now_us);
  std::string out;
  while (!output_.empty() && output_.front().due_us <= now_us_) {
    out += output_.front().bytes;
    output_.pop_front();
  }
  return out;
}

std::optional<int64_t> Drive::next_output_due() const {
  if (output_.empty()) return std::nullopt;
  return output_.front().due_us;
}

// The motor sets no deadline, because its model is run up to whatever time arrives next.
std::optional<int64_t> Drive::next_deadline() const {
  std::optional<int64_t> next = next_output_due();
  auto consider = [&](int64_t t) {
    if (!next || t < *next) next = t;
  };
  if (auto change = faults_.next_change_after(now_us_ - start_us_)) consider(*change + start_us_);
  if (!pending_alarms_.empty()) consider(pending_alarms_.front().at_us + start_us_);
  for (const auto& u : units_)
    if (u->boot_window_open) consider(u->boot_until_us);
  return next;
}

int16_t Drive::param(int axis, int n) const { return unit(axis).app.param(n); }

void Drive::set_param(int axis, int n, int16_t value) { unit(axis).app.set_param(n, value, now_us_); }

void Drive::raise_alarm(int axis, int bit) {
  unit(axis).app.raise_alarms(static_cast<uint16_t>(1u << (bit & 15)), now_us_);
}

bool Drive::motor_enabled(int axis) const { return unit(axis).app.motor_enabled(); }

bool Drive::in_monitor(int axis) const { return unit(axis).mode == Unit::Mode::kMonitor; }

bool Drive::booting(int axis) const { return unit(axis).mode == Unit::Mode::kBooting; }

const std::vector<uint8_t>& Drive::flash(int axis) const { return unit(axis).monitor.flash().bytes(); }

void Drive::load_flash(int axis, std::vector<uint8_t> image) { unit(axis).monitor.flash().load(std::move(image)); }

uint64_t Drive::flash_writes(int axis) const { return unit(axis).monitor.flash().writes(); }

const ParamTable& Drive::eeprom(int axis) const { return unit(axis).app.eeprom(); }

void Drive::load_eeprom(int axis, const ParamTable& values) { unit(axis).app.load_eeprom(values); }

uint64_t Drive::eeprom_writes(int axis) const { return unit(axis).app.eeprom_writes(); }

}  // namespace drivesim
