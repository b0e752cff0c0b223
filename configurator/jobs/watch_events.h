// What --events makes of a watch: the status and alarm registers (64, 65)
// bit by bit, in the status page's own words, one line per change with its
// local time: "12:03:04.123 axis 1 alarm Overspeed ON". The first value of
// each register tells the bits that are on at the start; a register's gap
// changes nothing (the next value is compared with the last one that came).
// An axis that stops answering is told once, and when it answers again.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "configurator/jobs/watch_sample.h"
#include "configurator/tables.h"

namespace configurator::jobs {

inline constexpr int kStatusRegister = 64, kAlarmRegister = 65;

// The meaning of each bit, as the status page's rows give it: its status
// half and its alarm half, blanks trimmed; "bit N" where the page has none.
struct RegisterTexts {
  std::array<std::string, 16> status, alarm;
  std::string on = "ON", off = "OFF";  // the page's words, trimmed
};
RegisterTexts register_texts(const Messages& messages);

struct WatchEvent {
  enum class Kind { kStatus, kAlarm, kNoAnswer, kAnswersAgain };
  int64_t micros = 0;  // the sample's
  int64_t wall_micros = 0;
  int axis = 1;
  Kind kind = Kind::kStatus;
  int bit = 0;       // of a register
  bool on = false;
  std::string text;   // the bit's meaning
  std::string state;  // ON or OFF, as the page words it
};

class EventReader {
 public:
  // `params`: those of the samples, in their order; `silent_after`: gaps in
  // a row that make an axis silent.
  EventReader(std::span<const int> params, RegisterTexts texts, int silent_after);

  // The events of one sample, in bit order, status before alarm.
  std::vector<WatchEvent> read(const WatchSample& sample);

 private:
  struct Axis {
    std::optional<uint16_t> status, alarm;
    int gaps_in_a_row = 0;
    bool answered = false;
    bool silent = false;
  };
  void compare(const WatchSample& s, WatchEvent::Kind kind, std::optional<uint16_t>& last, uint16_t now,
               std::vector<WatchEvent>& events) const;

  std::vector<int> params_;
  RegisterTexts texts_;
  int silent_after_;
  std::map<int, Axis> axes_;
};

// "12:03:04.123 axis 1 alarm Overspeed ON", with its line end.
std::string event_line(const WatchEvent& e, int offset_s);
// {"seconds":..,"time":..,"axis":1,"event":"alarm","bit":6,"text":"Overspeed","on":true}, with its line end.
std::string event_json(const WatchEvent& e, int offset_s);

}  // namespace configurator::jobs
