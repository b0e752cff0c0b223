// Several drives on one line, each axis a drive of its own, for whole-program
// tests of what the program makes of answers from more than one axis. Every
// drive hears every order. A drive takes its orders one at a time: it
// answers `think_us` after the later of the order's arrival and the end of
// its previous answer, and sends the answer at the line rate, as its UART
// does; orders that come back to back leave it behind by `think_us` each.
// The program receives an answer whole once its last byte has arrived; the
// line keeps the answers of two drives apart. Time is the test host's tick
// clock, moved on by the test host's waits (install pump() as on_pump).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drivesim/drive.h"
#include "platform/pacer.h"
#include "platform/tick_clock.h"
#include "tests/configurator_serial/fake_serial_port.h"

namespace configurator {

class DrivesOnOneLine {
 public:
  struct Axis {
    int axis;
    int64_t think_us;
  };

  DrivesOnOneLine(platform::ManualTickClock& clock, const std::vector<Axis>& axes, long baud = 9600)
      : clock_(clock), start_tick_(clock.now()), frame_ns_(platform::frame_time_ns(baud)) {
    for (const Axis& a : axes) {
      drivesim::DriveOptions options;
      options.axes = {a.axis};
      options.latency_us = 0;  // the drive's own pace is kept here
      auto unit = std::make_unique<Unit>(options, a.think_us * 1000);
      unit->drive.set_line_speed(baud);
      units_.emplace(a.axis, std::move(unit));
    }
  }

  platform::SerialOpener opener() { return line_.opener(); }
  drivesim::Drive& drive(int axis) { return units_.at(axis)->drive; }
  const std::string& sent_by_program() const { return sent_; }

  // Moves the line on to the clock's tick; true when bytes left the
  // program's output buffer or reached it.
  bool pump() {
    serialtest::FakeSerialPort* port = line_.port;
    if (!port || !port->has_handlers()) return false;
    const int64_t now = now_ns();
    bool news = false;

    // The program's transmitter: bytes queued since the last service begin
    // then, back to back behind those still on the line.
    const int64_t begin = std::max(up_free_, serviced_);
    serviced_ = now;
    if (now > begin) {
      const auto due = static_cast<size_t>((now - begin) / frame_ns_);
      const std::vector<uint8_t> bytes = port->drain_transmitter(due);
      for (size_t i = 0; i < bytes.size(); ++i) {
        const int64_t arrived = begin + static_cast<int64_t>(i + 1) * frame_ns_;
        sent_.push_back(static_cast<char>(bytes[i]));
        for (auto& [axis, unit] : units_) hear(*unit, bytes[i], arrived);
      }
      if (!bytes.empty()) {
        up_free_ = begin + static_cast<int64_t>(bytes.size()) * frame_ns_;
        news = true;
      }
    }

    // Answers whose last byte is in, oldest first.
    while (!in_flight_.empty() && in_flight_.begin()->first <= now) {
      const std::string& a = in_flight_.begin()->second;
      port->receive(std::vector<uint8_t>(a.begin(), a.end()));
      in_flight_.erase(in_flight_.begin());
      news = true;
    }
    return news;
  }

 private:
  struct Unit {
    Unit(const drivesim::DriveOptions& options, int64_t think) : drive(options, 0), think_ns(think) {}
    drivesim::Drive drive;
    int64_t think_ns;
    int64_t free_ns = 0;  // when its UART has sent its last answer
  };

  void hear(Unit& unit, uint8_t byte, int64_t at_ns) {
    unit.drive.receive(byte, at_ns / 1000);
    const std::string answer = unit.drive.take_output(at_ns / 1000);
    if (answer.empty()) return;
    const int64_t begins = std::max(at_ns, unit.free_ns) + unit.think_ns;
    unit.free_ns = begins + static_cast<int64_t>(answer.size()) * frame_ns_;
    in_flight_.emplace(unit.free_ns, answer);
  }

  int64_t now_ns() const {
    const int64_t ticks = static_cast<uint32_t>(clock_.now()) - static_cast<uint32_t>(start_tick_);
    return static_cast<int64_t>(static_cast<__int128>(ticks) * 65536 * 1'000'000'000 / 1'193'182);
  }

  platform::ManualTickClock& clock_;
  int32_t start_tick_;
  int64_t frame_ns_;
  serialtest::FakeLine line_;
  std::map<int, std::unique_ptr<Unit>> units_;
  int64_t up_free_ = 0, serviced_ = 0;
  std::multimap<int64_t, std::string> in_flight_;  // by the time the last byte arrives
  std::string sent_;
};

}  // namespace configurator
